// Loopback sockets on Winsock.
#include "tests/support/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <mutex>

namespace vvtest {

namespace {

// Winsock calls fail until WSAStartup has run in the process. SocketListen and SocketConnects
// create sockets, so both call this first; the flag keeps repeated or concurrent calls to one
// start.
void StartWinsock() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Callers hold sockets as int. Widening through intptr_t extends the sign, so -1 turns back into
// INVALID_SOCKET on 64-bit too.
SOCKET Handle(int socket) {
    return static_cast<SOCKET>(static_cast<intptr_t>(socket));
}

// Splits ms into seconds and microseconds: 1500 gives 1 and 500000. A time-out and a select error
// both come back as false.
bool Ready(int socket, bool write, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Handle(socket), &set);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait) > 0;
}

}  // namespace

int SocketListen(int* port) {
    StartWinsock();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Not inherited by programs the test starts.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // Exclusive: no other program may bind the same port while a test has it.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    // Port 0 lets the system choose a free port; getsockname reads the choice back after bind.
    sockaddr_in address = LoopbackAddress(0);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(s, 16);
    // Accepted sockets take this over: a send never blocks.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return static_cast<int>(s);
}

int SocketAcceptSoon(int listener) {
    if (!Ready(listener, false, 50))
        return -1;
    // The listener is non-blocking, so a client that left since select makes this fail instead of
    // hang.
    const SOCKET s = accept(Handle(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

bool SocketReadable(int socket, int ms) {
    return Ready(socket, false, ms);
}

bool SocketWritable(int socket, int ms) {
    return Ready(socket, true, ms);
}

// 0 means the peer closed its side. Having no data yet is -1 like a real error, so wait with
// SocketReadable first.
long SocketReceive(int socket, char* buffer, size_t size) {
    const int n = recv(Handle(socket), buffer, static_cast<int>(size), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

// Returns the bytes taken, which may be fewer than size: 0 when the send buffer is full (try again
// later), -1 on failure. The cap keeps the length within int.
long SocketSend(int socket, const char* data, size_t size) {
    const int n =
        send(Handle(socket), data, static_cast<int>(size > (1u << 30) ? 1u << 30 : size), 0);
    if (n == SOCKET_ERROR)
        return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    return n;
}

bool SocketConnects(int port) {
    StartWinsock();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = LoopbackAddress(port);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(s);
    return ok;
}

void SocketClose(int socket) {
    closesocket(Handle(socket));
}

}  // namespace vvtest
