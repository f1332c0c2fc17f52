// Loopback sockets on POSIX.
#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace vvtest {

namespace {

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

bool Ready(int socket, short events, int ms) {
    pollfd p{socket, events, 0};
    return poll(&p, 1, ms) > 0;
}

}  // namespace

int SocketListen(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 16);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

int SocketAcceptSoon(int listener) {
    if (!Ready(listener, POLLIN, 50))
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool SocketReadable(int socket, int ms) {
    return Ready(socket, POLLIN, ms);
}

bool SocketWritable(int socket, int ms) {
    return Ready(socket, POLLOUT, ms);
}

long SocketReceive(int socket, char* buffer, size_t size) {
    return static_cast<long>(recv(socket, buffer, size, 0));
}

long SocketSend(int socket, const char* data, size_t size) {
    const ssize_t n = send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return n <= 0 ? -1 : static_cast<long>(n);
}

bool SocketConnects(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

void SocketClose(int socket) {
    close(socket);
}

}  // namespace vvtest
