// An HTTP/1.x reader over Winsock for radio streams: ICY status lines and
// metadata, redirects to http only, and a cancel event that ends any wait
// at once (closing a WinHTTP handle from another thread does not end a
// blocking read under wine; a Winsock wait on a second event does).
#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <string>

#include "engine/vovavi_engine.h"

struct HttpStream {
    SOCKET Socket = INVALID_SOCKET;
    WSAEVENT SocketEvent = WSA_INVALID_EVENT;       // FD_CONNECT, FD_READ, FD_CLOSE
    HANDLE Cancel = nullptr;                        // not owned: set by the one who stops the read
    const std::atomic<bool>* CancelFlag = nullptr;  // also checked, at least every 50 ms
    std::string ContentType;                        // lower case, parameters dropped
    std::string IcyName;
    std::string IcyGenre;
    size_t MetaInterval = 0;  // icy-metaint: audio bytes between metadata blocks; 0 when none
    size_t AudioLeft = 0;     // audio bytes before the next metadata block
    std::string Pending;      // body bytes read with the head, not yet handed out
};

// Connects to url (http; redirects followed, 5 at most) and reads the
// answer's head by the deadline. icy asks for metadata. FMOD_OK, or the
// failure's result: FMOD_ERR_NET_CONNECT (unreachable, refused, an HTTP
// error), FMOD_ERR_FILE_NOTFOUND (404), FMOD_ERR_UNSUPPORTED (a scheme other
// than http, https included: no TLS here yet), FMOD_ERR_TIMEOUT,
// FMOD_ERR_UNINITIALIZED (cancelled).
FMOD_RESULT OpenHttpStream(HttpStream* stream, const std::string& url, bool icy,
                           std::chrono::steady_clock::time_point deadline);

// What ReadHttpStream gives.
enum class ReadResult { Data, End, Failed, Cancelled, Quiet };

// Reads up to size bytes of the body, metadata blocks taken out; a block's
// StreamTitle goes to *title (raw bytes) and *titleChanged becomes true.
// Waits at most waitMs for bytes (Quiet when none came).
ReadResult ReadHttpStream(HttpStream* stream, char* buffer, size_t size, size_t* got,
                          unsigned waitMs, std::string* title, bool* titleChanged);

void CloseHttpStream(HttpStream* stream);

// The StreamTitle of an ICY metadata block ("StreamTitle='...';..."), or
// nothing when the block names none.
bool IcyStreamTitle(const std::string& block, std::string* title);
