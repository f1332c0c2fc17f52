// An HTTP/1.x reader over Winsock for radio streams, http and https alike:
// ICY status lines and metadata, redirects between http and https, and a
// cancel event that ends any wait at once (closing a WinHTTP handle from
// another thread does not end a blocking read under wine; a Winsock wait on
// a second event does). https is TLS through Schannel over the same socket
// and waits (tls_session.h), the server's certificate checked by the system.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <string>

#include "engine/icy_stream.h"
#include "engine/vovavi_engine.h"
// After winsock2.h: windows.h must not come first.
#include "engine/windows/tls_session.h"

struct HttpStream {
    SOCKET Socket = INVALID_SOCKET;
    WSAEVENT SocketEvent = WSA_INVALID_EVENT;       // FD_CONNECT, FD_READ, FD_CLOSE
    HANDLE Cancel = nullptr;                        // not owned: set by the one who stops the read
    const std::atomic<bool>* CancelFlag = nullptr;  // also checked, at least every 50 ms
    std::string ContentType;                        // lower case, parameters dropped
    std::string IcyName;
    std::string IcyGenre;
    IcyBody Body;         // the body's metadata blocks, when asked for
    std::string Pending;  // body bytes read with the head, not yet handed out
    TlsSession Tls;       // https: the session over Socket
    std::string Sealed;   // https: bytes received, not yet opened
    std::string Opened;   // https: bytes opened, not yet handed out
    std::string Target;   // the address of this connection, for the log
    std::string Reason;   // why the last step failed, when it says more than the result
};

// Connects to url (http or https; redirects followed between the two, 5 at
// most) and reads the answer's head by the deadline. icy asks for metadata.
// FMOD_OK, or the failure's result: FMOD_ERR_NET_CONNECT (unreachable,
// refused, an HTTP error, a failed TLS handshake, a certificate that does
// not check out: its chain must end in a trusted root and it must name the
// host), FMOD_ERR_FILE_NOTFOUND (404), FMOD_ERR_UNSUPPORTED (a scheme other
// than http and https), FMOD_ERR_TIMEOUT, FMOD_ERR_UNINITIALIZED
// (cancelled). A TLS or certificate failure is logged with its reason.
FMOD_RESULT OpenHttpStream(HttpStream* stream, const std::string& url, bool icy,
                           std::chrono::steady_clock::time_point deadline);

// What ReadHttpStream gives.
enum class ReadResult { Data, End, Failed, Cancelled, Quiet };

// Reads up to size bytes of the body, metadata blocks taken out; a block's
// StreamTitle goes to *title (raw bytes) and *titleChanged becomes true.
// Waits at most waitMs for bytes, inside a metadata block too (Quiet when
// no audio came: a block's bytes so far are kept for the next call).
ReadResult ReadHttpStream(HttpStream* stream, char* buffer, size_t size, size_t* got,
                          unsigned waitMs, std::string* title, bool* titleChanged);

void CloseHttpStream(HttpStream* stream);
