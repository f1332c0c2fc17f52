// TLS for the stream reader (http_stream.h) through Schannel, in memory
// only: the reader moves the bytes over its own socket with its own waits,
// so a cancel ends an https read as at once as an http one (closing a
// WinHTTP handle from another thread does not end a blocking read under
// wine). The server's certificate goes through the system's checks: its
// chain must end in a trusted root and it must name the host.
#pragma once

#define SECURITY_WIN32
#include <windows.h>
// After windows.h, whose types they use.
#include <schannel.h>
#include <security.h>

#include <string>

struct TlsSession {
    CredHandle Credentials{};
    CtxtHandle Context{};
    bool HasCredentials = false;
    bool HasContext = false;
    bool Ready = false;   // handshake done, certificate checked
    bool Closed = false;  // the server's close_notify came
    std::wstring Host;
    SecPkgContext_StreamSizes Sizes{};
    DWORD Protocol = 0;  // SP_PROT_* of the handshake done
};

enum class TlsStep { Done, More, Closed, Failed };

// Starts the handshake with host (also the name the certificate must
// carry); *send gets the first bytes to send. Failed with *reason.
TlsStep BeginTls(TlsSession* session, const std::string& host, std::string* send,
                 std::string* reason);

// Takes the handshake bytes received so far from the front of *received
// (what belongs to the session afterwards stays there) and appends what is
// to be sent to *send. More: more bytes are needed. Done once the handshake
// completed and the certificate checked out; Failed with *reason (a
// certificate's failure is named as one).
TlsStep ContinueTls(TlsSession* session, std::string* received, std::string* send,
                    std::string* reason);

// Appends plain's bytes, sealed as records, to *sealed.
bool SealTls(TlsSession* session, const std::string& plain, std::string* sealed,
             std::string* reason);

// Opens the whole records at the front of *received into *plain (a partial
// one stays). Bytes the session itself must answer with go to *send. More:
// nothing more to open yet; Closed: the server ended the session.
TlsStep OpenTls(TlsSession* session, std::string* received, std::string* plain, std::string* send,
                std::string* reason);

void EndTls(TlsSession* session);
