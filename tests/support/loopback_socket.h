// The few socket calls of the loopback servers, one file per platform
// (linux/loopback_socket.cpp, windows/loopback_socket.cpp). A socket is an
// int on both: a Windows socket handle is a small kernel handle value.
#pragma once

#include <cstddef>

namespace vvtest {

// A socket listening on 127.0.0.1 at a port the system picks; *port is that
// port. Its accepted connections never block a send.
int SocketListen(int* port);

// The next connection within 50 ms; -1 when none came.
int SocketAcceptSoon(int listener);

// True when the socket has something to read (or was closed) within ms.
bool SocketReadable(int socket, int ms);

// True when the socket can take more bytes within ms.
bool SocketWritable(int socket, int ms);

// Bytes read, 0 when the peer closed, -1 on an error.
long SocketReceive(int socket, char* buffer, size_t size);

// Bytes taken, 0 when none fit right now, -1 when the peer went away.
long SocketSend(int socket, const char* data, size_t size);

// True when something accepts connections on 127.0.0.1:port.
bool SocketConnects(int port);

void SocketClose(int socket);

}  // namespace vvtest
