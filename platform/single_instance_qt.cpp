// One player per folder. The folder itself is the lock (flock on an open
// descriptor of it: the system drops it when the process ends, however it
// ends, so no stale lock survives a crash). The holder listens on a local
// socket named after the user and the folder's device and inode; a later
// start that finds the folder locked sends "raise" there. The socket is in
// the abstract namespace, so it has no file to leave behind either; as any
// local user could reach or take such a name, each side checks that the
// other runs as the same user. Plain sockets watched by the event loop: a
// network library would be loaded for these few bytes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/gui.h"
#include "platform/single_instance.h"

namespace {

// A later start that connected: what it sent so far, and its watch.
struct Caller {
    std::string received;
    std::unique_ptr<QSocketNotifier> watch;
};

struct InstanceLayer {
    int lockFd = -1;    // open descriptor of the held folder, flock'ed
    int serverFd = -1;  // listening socket that takes the requests of later starts
    std::unique_ptr<QSocketNotifier> serverWatch;
    std::map<int, Caller> callers;  // by descriptor
};

InstanceLayer I;

// The requests are a few bytes; anything longer is not one of ours.
constexpr size_t LongestRequest = 64;

std::string SocketName(const struct stat& folder) {
    char name[96];
    std::snprintf(name, sizeof name, "velnor-radio-%llu-%llx-%llx",
                  static_cast<unsigned long long>(getuid()),
                  static_cast<unsigned long long>(folder.st_dev),
                  static_cast<unsigned long long>(folder.st_ino));
    return name;
}

// The address of name in the abstract namespace: a leading zero byte, no
// terminator, the length telling where the name ends.
socklen_t AbstractAddress(const std::string& name, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address->sun_path - 1);
    name.copy(address->sun_path + 1, length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// True when the process at the other end of the socket runs as this user.
bool SameUser(int socket) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

void DropCaller(int fd) {
    auto found = I.callers.find(fd);
    if (found == I.callers.end())
        return;
    // The watch goes before its descriptor closes. Called from the watch's
    // own signal: the toolkit lets a notifier go later, not now.
    found->second.watch->setEnabled(false);
    found->second.watch.release()->deleteLater();
    I.callers.erase(found);
    close(fd);
}

void ReadCaller(int fd) {
    auto found = I.callers.find(fd);
    if (found == I.callers.end())
        return;
    Caller& caller = found->second;
    char bytes[LongestRequest];
    ssize_t count;
    while ((count = read(fd, bytes, sizeof bytes)) > 0) {
        caller.received.append(bytes, size_t(count));
        if (caller.received.find("raise") != std::string::npos) {
            GuiEvent e;
            e.kind = GuiEventKind::Remote;
            e.number = RemoteRaise;
            GuiPostEvent(e);
            DropCaller(fd);
            return;
        }
        if (caller.received.size() > LongestRequest) {
            DropCaller(fd);
            return;
        }
    }
    if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        DropCaller(fd);  // the caller is gone or the socket failed
}

void AcceptCallers() {
    int fd;
    while ((fd = accept4(I.serverFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
        if (!SameUser(fd)) {
            close(fd);
            continue;
        }
        Caller& caller = I.callers[fd];
        caller.watch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(caller.watch.get(), &QSocketNotifier::activated, [fd] { ReadCaller(fd); });
    }
}

void Listen(const std::string& name) {
    // Later starts then cannot reach this player; it runs all the same.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    sockaddr_un address;
    const socklen_t size = AbstractAddress(name, &address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    I.serverFd = fd;
    I.serverWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(I.serverWatch.get(), &QSocketNotifier::activated, [] { AcceptCallers(); });
}

// Sends the whole text, or fails.
bool SendAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, text, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        text += sent;
        size -= size_t(sent);
    }
    return true;
}

// The holder may have taken the lock a moment ago and not listen yet: a
// few tries over about five seconds.
bool AskHolderToRaise(const std::string& name) {
    sockaddr_un address;
    const socklen_t size = AbstractAddress(name, &address);
    for (int attempt = 0; attempt < 50; attempt++) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0) {
            const bool sent = SameUser(fd) && SendAll(fd, "raise\n", 6);
            close(fd);
            return sent;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

FolderClaim ClaimFolder(const std::string& folder) {
    if (I.lockFd >= 0)
        return FolderClaim::Held;
    // Close-on-exec: a program started by the player (the updater) must not
    // keep the folder locked against the player it starts in turn.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        return FolderClaim::Held;  // no guard possible; opening files will say more
    }
    const std::string name = SocketName(st);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        I.lockFd = fd;
        Listen(name);
        return FolderClaim::Held;
    }
    int lockError = errno;
    close(fd);
    if (lockError != EWOULDBLOCK)
        return FolderClaim::Held;  // a file system without locks: run unguarded
    return AskHolderToRaise(name) ? FolderClaim::Taken : FolderClaim::Unreachable;
}

void ReleaseFolder() {
    while (!I.callers.empty()) {
        auto first = I.callers.begin();
        first->second.watch.reset();
        close(first->first);
        I.callers.erase(first);
    }
    I.serverWatch.reset();
    if (I.serverFd >= 0)
        close(I.serverFd);
    I.serverFd = -1;
    if (I.lockFd >= 0)
        close(I.lockFd);
    I.lockFd = -1;
}
