// One player per folder. The lock is a file named after the folder's device
// and inode (flock on it: the system drops it when the process ends, however
// it ends, so no stale lock survives a crash). The holder listens on a local
// socket beside it; a later start that finds the lock taken sends "raise"
// there. Both live where only the user can reach them: in $XDG_RUNTIME_DIR,
// else in a folder of the user's own under the temporary folder, else (when
// another user made that one first) in the user's state folder,
// $XDG_STATE_HOME/velnor-radio or ~/.local/state/velnor-radio. A lock on
// the program folder itself, or a name in the abstract socket namespace,
// could be taken by any user who can read the folder. Each side still checks
// that the other runs as the same user. Plain sockets watched by the event
// loop: a network library would be loaded for these few bytes.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <pwd.h>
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
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/gui.h"

namespace {

// A later start that connected: what it sent so far, and its watch.
struct Caller {
    std::string received;
    std::unique_ptr<QSocketNotifier> watch;
};

struct InstanceLayer {
    int lockFd = -1;         // open descriptor of the held lock file, flock'ed
    std::string socketPath;  // the listening socket's file, removed on release
    int serverFd = -1;       // listening socket that takes the requests of later starts
    std::unique_ptr<QSocketNotifier> serverWatch;
    std::map<int, Caller> callers;  // by descriptor
};

InstanceLayer I;

// The requests are a few bytes; anything longer is not one of ours.
constexpr size_t LongestRequest = 64;

// Where the locks and sockets of this user's players live.
struct InstancePlace {
    std::string folder;  // ends in '/'; empty when there is none only the user can reach
    std::string prefix;  // the start of the files' names: "velnor-radio-" in a shared folder
};

// Makes the folder (with the missing folders above it when asked, 0700 as
// the user's data folders are made) and tells whether it is the user's
// alone.
bool MakePrivateFolder(const std::string& folder, bool parents) {
    for (size_t slash = folder.find('/', 1); parents && slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0700);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return FolderIsPrivate(folder);
}

// A folder given by an environment variable, when it is a full path.
std::string FullPathIn(const char* variable) {
    const char* value = std::getenv(variable);
    std::string path = value != nullptr && value[0] == '/' ? value : "";
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

InstancePlace PrivatePlace() {
    const std::string runtime = FullPathIn("XDG_RUNTIME_DIR");
    if (!runtime.empty() && FolderIsPrivate(runtime))
        return {runtime + "/", "velnor-radio-"};
    // Without one (a session without a login manager, CI as root): a folder
    // of the user's own under the temporary folder. One that is a link,
    // another user's or open to others was not made by us and is not used.
    std::string temp = FullPathIn("TMPDIR");
    std::string folder =
        (temp.empty() ? "/tmp" : temp) + "/velnor-radio-" + std::to_string(geteuid());
    if (MakePrivateFolder(folder, false))
        return {folder + "/", "velnor-radio-"};
    // Someone else made that one first: the user's state folder, which no
    // one else can make. The folder names the program, so the files' names
    // can be short: its path may be long for a socket's.
    std::string state = FullPathIn("XDG_STATE_HOME");
    if (state.empty()) {
        std::string home = FullPathIn("HOME");
        if (home.empty()) {
            const passwd* user = getpwuid(geteuid());
            home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
        }
        if (home.empty() || home.front() != '/')
            return {};
        state = home + "/.local/state";
    }
    folder = state + "/velnor-radio";
    if (MakePrivateFolder(folder, true))
        return {folder + "/", ""};
    return {};
}

// The name of the lock and socket files of a program folder.
std::string InstanceName(const std::string& prefix, const FileIdentity& folder) {
    char name[48];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(folder.Volume),
                  static_cast<unsigned long long>(folder.Index));
    return prefix + name;
}

// The address of a socket file; false when the path is too long for one.
bool SocketAddress(const std::string& path, sockaddr_un* address, socklen_t* size) {
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path)
        return false;
    path.copy(address->sun_path, path.size());
    *size = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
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

void Listen(const std::string& path) {
    // Later starts then cannot reach this player; it runs all the same.
    sockaddr_un address;
    socklen_t size;
    if (!SocketAddress(path, &address, &size))
        return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    // A socket file left by a player that ended: the lock is ours now.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    I.serverFd = fd;
    I.socketPath = path;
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
bool AskHolderToRaise(const std::string& path) {
    sockaddr_un address;
    socklen_t size;
    if (!SocketAddress(path, &address, &size))
        return false;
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
    FileIdentity identity;
    const InstancePlace place = PrivatePlace();
    if (place.folder.empty() || !IdentityOfPath(folder, &identity))
        return FolderClaim::Held;  // no guard possible; opening files will say more
    const std::string base = place.folder + InstanceName(place.prefix, identity);
    // Close-on-exec: a program started by the player (the updater) must not
    // keep the lock against the player it starts in turn.
    int fd = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return FolderClaim::Held;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        I.lockFd = fd;
        Listen(base + ".socket");
        return FolderClaim::Held;
    }
    int lockError = errno;
    close(fd);
    if (lockError != EWOULDBLOCK)
        return FolderClaim::Held;  // a file system without locks: run unguarded
    return AskHolderToRaise(base + ".socket") ? FolderClaim::Taken : FolderClaim::Unreachable;
}

void ReleaseFolder() {
    while (!I.callers.empty()) {
        auto first = I.callers.begin();
        first->second.watch.reset();
        close(first->first);
        I.callers.erase(first);
    }
    I.serverWatch.reset();
    if (I.serverFd >= 0) {
        // Still holding the lock: no other player can have bound the name.
        unlink(I.socketPath.c_str());
        close(I.serverFd);
    }
    I.serverFd = -1;
    I.socketPath.clear();
    if (I.lockFd >= 0)
        close(I.lockFd);
    I.lockFd = -1;
}
