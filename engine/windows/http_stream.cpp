// The Winsock stream reader. Every wait is on two events, the socket's and
// the cancel event, with a short time-out so that the cancel flag and the
// deadline are looked at too.
#include "engine/windows/http_stream.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "engine/engine_log.h"
#include "velnor_config.h"

namespace {

using Clock = std::chrono::steady_clock;

// Caps a single wait. CancelFlag is a plain atomic that wakes nothing, so it is noticed only when
// a wait ends, up to 50 ms after it is set.
constexpr unsigned PollMs = 50;
// Redirects followed at most, between http and https alike.
constexpr int MaxRedirects = 5;

// Several session threads may open streams at the same time: call_once makes the later ones wait
// until the first has finished WSAStartup.
void StartWinsock() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
    // can hold.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Host is kept without IPv6 brackets, as getaddrinfo takes it. Port stays text for the same
// reason. Path starts with '/' and includes the query but not the fragment.
struct Address {
    std::string Scheme;
    std::string Host;
    std::string Port;
    std::string Path;
};

// Splits an address into its parts; false without "://", with an unclosed bracket, or with an
// empty host or port. Scheme is filled in before the later checks can fail, and OpenHttpStream
// uses that to choose its error. For example, "[::1]:8000/live" after the scheme gives Host "::1",
// Port "8000" and Path "/live".
bool ParseAddress(const std::string& url, Address* address) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    address->Scheme = Lower(url.substr(0, colon));
    const size_t hostStart = colon + 3;
    const size_t pathStart = url.find_first_of("/?#", hostStart);
    // With no path, pathStart is npos; the count is then still huge and substr stops at the end of
    // the string.
    std::string authority = url.substr(hostStart, pathStart - hostStart);
    address->Path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (const size_t hash = address->Path.find('#'); hash != std::string::npos)
        address->Path.resize(hash);
    // A query may follow the host directly: "?x=1#top" has lost its fragment by now and becomes
    // "/?x=1". A lone fragment leaves an empty path, which becomes "/".
    if (address->Path.empty() || address->Path[0] != '/')
        address->Path = "/" + address->Path;
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);  // user information is not sent
    address->Port = address->Scheme == "https" ? "443" : "80";
    // Brackets are handled before the search for a port, since the colons inside an IPv6 address
    // would otherwise be taken for the port's.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        address->Host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            address->Port = authority.substr(close + 2);
    } else if (const size_t portColon = authority.rfind(':'); portColon != std::string::npos) {
        address->Host = authority.substr(0, portColon);
        address->Port = authority.substr(portColon + 1);
    } else {
        address->Host = authority;
    }
    return !address->Host.empty() && !address->Port.empty();
}

// The host as it stands in an address: an IPv6 one in brackets.
std::string HostText(const Address& address) {
    return address.Host.find(':') != std::string::npos ? "[" + address.Host + "]" : address.Host;
}

void LogFailure(const std::string& url, const std::string& reason) {
    // The address and reason go in as arguments, never as the format: a '%' in an address would
    // otherwise be read as a conversion.
    LogEngine(LogLevel::Warning, "%s: %s", url.c_str(), reason.c_str());
}

// Both ways to cancel are optional. The event is polled with a zero wait, which leaves it set for
// later checks because playback.cpp creates it as manual-reset.
bool Cancelled(const HttpStream* stream) {
    return (stream->CancelFlag && stream->CancelFlag->load()) ||
           (stream->Cancel && WaitForSingleObject(stream->Cancel, 0) == WAIT_OBJECT_0);
}

// Waits up to ms for the socket's event. false when cancelled.
bool WaitSocket(HttpStream* stream, unsigned ms, WSANETWORKEVENTS* events) {
    // The cancel event comes last, so it can be left out of the count when there is none. If both
    // events are set, the wait reports the socket's; that is why Cancelled is asked separately
    // afterwards.
    WSAEVENT waits[2] = {stream->SocketEvent, stream->Cancel};
    const DWORD count = stream->Cancel ? 2 : 1;
    const DWORD woke = WSAWaitForMultipleEvents(count, waits, FALSE, ms, FALSE);
    if (Cancelled(stream))
        return false;
    // A time-out also returns true, with events zeroed, so callers must loop and test their own
    // condition again. WSAEnumNetworkEvents also resets the socket's event, without which the next
    // wait would return at once.
    std::memset(events, 0, sizeof *events);
    if (woke == WSA_WAIT_EVENT_0)
        WSAEnumNetworkEvents(stream->Socket, stream->SocketEvent, events);
    return true;
}

// Tries the addresses found for the host in turn, all against the same deadline. On success the
// socket and its event stay in stream; after a failed attempt both are closed before the next one.
FMOD_RESULT Connect(HttpStream* stream, const Address& address, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.Host.c_str(), address.Port.c_str(), &hints, &found) != 0 || !found)
        return FMOD_ERR_NET_CONNECT;
    FMOD_RESULT result = FMOD_ERR_NET_CONNECT;
    // Only a plain connection failure moves on to the next address. A time-out or a cancel changes
    // result and so ends the whole search.
    for (addrinfo* a = found; a && result == FMOD_ERR_NET_CONNECT; a = a->ai_next) {
        stream->Socket = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (stream->Socket == INVALID_SOCKET)
            continue;
        stream->SocketEvent = WSACreateEvent();
        // This also makes the socket non-blocking, which the WSAEWOULDBLOCK tests here and in
        // SendSocket and ReadSocket depend on.
        WSAEventSelect(stream->Socket, stream->SocketEvent, FD_CONNECT | FD_READ | FD_CLOSE);
        if (connect(stream->Socket, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
            result = FMOD_OK;
            break;
        }
        if (WSAGetLastError() == WSAEWOULDBLOCK) {
            for (;;) {
                if (Clock::now() >= deadline) {
                    result = FMOD_ERR_TIMEOUT;
                    break;
                }
                WSANETWORKEVENTS events;
                if (!WaitSocket(stream, PollMs, &events)) {
                    result = FMOD_ERR_UNINITIALIZED;
                    break;
                }
                // The outcome of a pending connect arrives with this event. On an error code
                // result keeps FMOD_ERR_NET_CONNECT, so the outer loop goes on to the next
                // address.
                if (events.lNetworkEvents & FD_CONNECT) {
                    if (events.iErrorCode[FD_CONNECT_BIT] == 0)
                        result = FMOD_OK;
                    break;
                }
            }
        }
        if (result != FMOD_OK)
            CloseHttpStream(stream);
    }
    freeaddrinfo(found);
    return result;
}

// Sends all of text, going on from the offset reached when the socket takes only part. The
// deadline is looked at only when the socket would block.
FMOD_RESULT SendSocket(HttpStream* stream, const std::string& text, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < text.size()) {
        const int n =
            send(stream->Socket, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return FMOD_ERR_NET_CONNECT;
        if (Clock::now() >= deadline)
            return FMOD_ERR_TIMEOUT;
        WSANETWORKEVENTS events;
        // FD_WRITE is not among the selected events, so room in the send buffer wakes nothing: the
        // send is simply tried again after PollMs at most.
        if (!WaitSocket(stream, PollMs, &events))
            return FMOD_ERR_UNINITIALIZED;
    }
    return FMOD_OK;
}

// Reads what has arrived on the socket into buffer; Quiet at until without
// bytes.
ReadResult ReadSocket(HttpStream* stream, char* buffer, size_t size, size_t* got,
                      Clock::time_point until) {
    for (;;) {
        if (Cancelled(stream))
            return ReadResult::Cancelled;
        // recv comes before any wait, so bytes that have already arrived are returned even when
        // until has passed, and an event used up by an earlier wait loses nothing.
        const int n = recv(stream->Socket, buffer, static_cast<int>(size), 0);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return ReadResult::Data;
        }
        if (n == 0)
            return ReadResult::End;
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return ReadResult::Failed;
        const auto now = Clock::now();
        if (now >= until)
            return ReadResult::Quiet;
        // The cast drops fractions of a millisecond, and the added 1 keeps the last wait from
        // being 0 and spinning. With 30.4 ms left it waits 31 ms, with 200 ms left it waits
        // PollMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        WSANETWORKEVENTS events;
        if (!WaitSocket(stream,
                        static_cast<unsigned>(std::min<long long>(left.count() + 1, PollMs)),
                        &events))
            return ReadResult::Cancelled;
    }
}

// Reads what has arrived into buffer, opened first on https; Quiet after
// waitMs without bytes.
ReadResult ReadSome(HttpStream* stream, char* buffer, size_t size, size_t* got, unsigned waitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    if (!stream->Tls.Ready)
        return ReadSocket(stream, buffer, size, got, until);
    for (;;) {
        // Opened bytes go out before anything new is read, since one step may open more than the
        // caller's buffer holds.
        if (!stream->Opened.empty()) {
            *got = std::min(size, stream->Opened.size());
            std::memcpy(buffer, stream->Opened.data(), *got);
            stream->Opened.erase(0, *got);
            return ReadResult::Data;
        }
        std::string answer;
        // Called before the socket is read: Sealed may still hold bytes that arrived with the end
        // of the handshake or with an earlier read, and waiting for new ones would delay them.
        const TlsStep step =
            OpenTls(&stream->Tls, &stream->Sealed, &stream->Opened, &answer, &stream->Reason);
        if (step == TlsStep::Failed) {
            LogFailure(stream->Target, stream->Reason);
            return ReadResult::Failed;
        }
        // The session may have something of its own to send while reading. That gets five seconds
        // beyond the read's end, as waitMs may be too short for it.
        if (!answer.empty() &&
            SendSocket(stream, answer, until + std::chrono::seconds(5)) != FMOD_OK)
            return ReadResult::Failed;
        // Checked before Closed, so that data opened in the same step as the close still reaches
        // the caller ahead of End.
        if (!stream->Opened.empty())
            continue;
        if (step == TlsStep::Closed)
            return ReadResult::End;
        char sealed[16384];
        size_t n = 0;
        const ReadResult read = ReadSocket(stream, sealed, sizeof sealed, &n, until);
        if (read != ReadResult::Data)
            return read;
        stream->Sealed.append(sealed, n);
    }
}

// Sends text, sealed on https.
FMOD_RESULT SendAll(HttpStream* stream, const std::string& text, Clock::time_point deadline) {
    if (!stream->Tls.Ready)
        return SendSocket(stream, text, deadline);
    // The text is sealed once as a whole and SendSocket resumes within the sealed bytes; sealing
    // again after a partial send would give the server a broken TLS record sequence.
    std::string sealed;
    if (!SealTls(&stream->Tls, text, &sealed, &stream->Reason))
        return FMOD_ERR_NET_CONNECT;
    return SendSocket(stream, sealed, deadline);
}

// The TLS handshake over the connected socket, the certificate checked
// for host.
FMOD_RESULT StartTls(HttpStream* stream, const std::string& host, Clock::time_point deadline) {
    std::string send;
    TlsStep step = BeginTls(&stream->Tls, host, &send, &stream->Reason);
    for (;;) {
        // Sent before step is examined, because the step that finishes the handshake, or fails it,
        // can also leave bytes for the server.
        if (!send.empty()) {
            const FMOD_RESULT result = SendSocket(stream, send, deadline);
            if (result != FMOD_OK)
                return result;
            send.clear();
        }
        if (step == TlsStep::Done)
            return FMOD_OK;
        if (step != TlsStep::More)
            return FMOD_ERR_NET_CONNECT;
        const auto now = Clock::now();
        if (now >= deadline)
            return FMOD_ERR_TIMEOUT;
        char sealed[16384];
        size_t n = 0;
        const ReadResult read =
            ReadSocket(stream, sealed, sizeof sealed, &n,
                       std::min(deadline, now + std::chrono::milliseconds(PollMs)));
        if (read == ReadResult::Cancelled)
            return FMOD_ERR_UNINITIALIZED;
        if (read == ReadResult::End || read == ReadResult::Failed) {
            stream->Reason = "the server ended the connection during the TLS handshake";
            return FMOD_ERR_NET_CONNECT;
        }
        if (read == ReadResult::Quiet)
            continue;
        // Appended, not replaced: a handshake message may be spread over several reads. What is
        // left over after Done stays in Sealed for ReadSome.
        stream->Sealed.append(sealed, n);
        step = ContinueTls(&stream->Tls, &stream->Sealed, &send, &stream->Reason);
    }
}

// One request: FMOD_OK with the head read, a redirect's target in
// *location, or the failure.
FMOD_RESULT Request(HttpStream* stream, const Address& address, bool icy,
                    Clock::time_point deadline, std::string* location) {
    // From here on a failure leaves the connection in stream; closing it is up to whoever called
    // OpenHttpStream.
    FMOD_RESULT result = Connect(stream, address, deadline);
    const bool secure = address.Scheme == "https";
    if (result == FMOD_OK && secure)
        result = StartTls(stream, address.Host, deadline);
    if (result != FMOD_OK)
        return result;
    std::string host = HostText(address);
    // The port is named only when it is not the scheme's default: https on 443 sends the bare
    // host, https on 8443 adds ":8443".
    if (address.Port != (secure ? "443" : "80"))
        host += ":" + address.Port;
    // HTTP/1.0: no chunked body, the server closes at the end.
    std::string request = "GET " + address.Path + " HTTP/1.0\r\nHost: " + host +
                          "\r\nUser-Agent: " + UserAgentText + "\r\nAccept: */*\r\n";
    if (icy)
        request += "Icy-MetaData: 1\r\n";
    request += "Connection: close\r\n\r\n";
    result = SendAll(stream, request, deadline);
    if (result != FMOD_OK)
        return result;
    std::string head;
    size_t end = std::string::npos;
    char buffer[4096];
    while (end == std::string::npos) {
        if (Clock::now() >= deadline)
            return FMOD_ERR_TIMEOUT;
        size_t got = 0;
        const ReadResult read = ReadSome(stream, buffer, sizeof buffer, &got, PollMs);
        if (read == ReadResult::Cancelled)
            return FMOD_ERR_UNINITIALIZED;
        if (read == ReadResult::End || read == ReadResult::Failed)
            return FMOD_ERR_NET_CONNECT;
        if (read == ReadResult::Quiet)
            continue;
        head.append(buffer, got);
        // The whole head is searched each time, so an empty line split between two reads is still
        // found.
        end = head.find("\r\n\r\n");
        if (end == std::string::npos && head.size() > LongestAnswerHead)
            return FMOD_ERR_NET_CONNECT;
    }
    // The last read may run into the body, and NextBytes hands that part out first. For
    // "A\r\n\r\nxyz" end is 1: Pending becomes "xyz" and head keeps "A\r\n", its last line still
    // terminated.
    stream->Pending = head.substr(end + 4);
    head.resize(end + 2);
    AnswerHead answer;
    if (!ParseAnswerHead(head, &answer))
        return FMOD_ERR_NET_CONNECT;
    const int status = answer.Status;
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        *location = answer.Location;
        // FMOD_OK with a location set means a redirect, not an open stream; a redirect without a
        // target counts as a failure.
        return location->empty() ? FMOD_ERR_NET_CONNECT : FMOD_OK;
    }
    if (status == 404 || status == 410)
        return FMOD_ERR_FILE_NOTFOUND;
    if (status < 200 || status > 299)
        return FMOD_ERR_NET_CONNECT;
    stream->ContentType = answer.ContentType;
    stream->IcyName = answer.IcyName;
    stream->IcyGenre = answer.IcyGenre;
    // An interval counts only if metadata was asked for; with 0 the body is treated as audio
    // throughout.
    StartIcyBody(&stream->Body, icy ? answer.MetaInterval : 0);
    return FMOD_OK;
}

// Takes the next bytes: those read with the head first.
ReadResult NextBytes(HttpStream* stream, char* buffer, size_t size, size_t* got, unsigned waitMs) {
    if (!stream->Pending.empty()) {
        *got = std::min(size, stream->Pending.size());
        std::memcpy(buffer, stream->Pending.data(), *got);
        stream->Pending.erase(0, *got);
        return ReadResult::Data;
    }
    return ReadSome(stream, buffer, size, got, waitMs);
}

}  // namespace

// One deadline covers all redirects together. After a failure the caller must still call
// CloseHttpStream, as PlayConnection does.
FMOD_RESULT OpenHttpStream(HttpStream* stream, const std::string& url, bool icy,
                           Clock::time_point deadline) {
    StartWinsock();
    std::string target = url;
    // Six requests at most, the first and five redirects; a sixth redirect ends the loop with a
    // failure.
    for (int hop = 0; hop <= MaxRedirects; ++hop) {
        Address address;
        const bool parsed = ParseAddress(target, &address);
        // An address without a scheme, or a malformed http one, gives FMOD_ERR_NET_CONNECT; only a
        // scheme that is present but not http or https gives FMOD_ERR_UNSUPPORTED.
        const bool known = address.Scheme == "http" || address.Scheme == "https";
        if (!parsed || !known)
            return address.Scheme.empty() || known ? FMOD_ERR_NET_CONNECT : FMOD_ERR_UNSUPPORTED;
        std::string location;
        stream->Reason.clear();
        stream->Target = target;
        const FMOD_RESULT result = Request(stream, address, icy, deadline, &location);
        if (result != FMOD_OK && !stream->Reason.empty())
            LogFailure(target, stream->Reason);
        if (result != FMOD_OK || location.empty())
            return result;
        CloseHttpStream(stream);
        // "//" must be tested before "/", which it also starts with. "//other/live" takes over
        // only the scheme, "/live" also the host and port, and a relative "live.mp3" is refused.
        if (location.compare(0, 2, "//") == 0)
            location = address.Scheme + ":" + location;
        else if (location[0] == '/')
            location = address.Scheme + "://" + HostText(address) + ":" + address.Port + location;
        else if (location.find("://") == std::string::npos)
            return FMOD_ERR_NET_CONNECT;
        target = location;
    }
    return FMOD_ERR_NET_CONNECT;  // too many redirects
}

ReadResult ReadHttpStream(HttpStream* stream, char* buffer, size_t size, size_t* got,
                          unsigned waitMs, std::string* title, bool* titleChanged) {
    // One wait at most, whatever the bytes are: a server that stops inside
    // a metadata block leaves the caller's watchdog and deadline in charge.
    *got = 0;
    size_t n = 0;
    const ReadResult read = NextBytes(stream, buffer, size, &n, waitMs);
    if (read != ReadResult::Data)
        return read;
    *got = TakeIcyBytes(&stream->Body, buffer, n, title, titleChanged);
    // Bytes that were all metadata leave no audio, which is reported as Quiet so that Data always
    // comes with at least one byte.
    return *got > 0 ? ReadResult::Data : ReadResult::Quiet;
}

// May be called repeatedly, and is: Connect closes a failed attempt and PlayConnection closes
// again. Each handle is therefore set back to its invalid value. Cancel is left alone, as the
// stream doesn't own it.
void CloseHttpStream(HttpStream* stream) {
    EndTls(&stream->Tls);
    stream->Sealed.clear();
    stream->Opened.clear();
    if (stream->Socket != INVALID_SOCKET) {
        closesocket(stream->Socket);
        stream->Socket = INVALID_SOCKET;
    }
    if (stream->SocketEvent != WSA_INVALID_EVENT) {
        WSACloseEvent(stream->SocketEvent);
        stream->SocketEvent = WSA_INVALID_EVENT;
    }
}
