// One player per folder. The folder itself is the lock (flock on an open
// descriptor of it: the system drops it when the process ends, however it
// ends, so no stale lock survives a crash). The holder listens on a local
// socket named after the user and the folder's device and inode; a later
// start that finds the folder locked sends "raise" there. The socket is in
// the abstract namespace, so it has no file to leave behind either; as any
// local user could reach or take such a name, each side checks that the
// other runs as the same user.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>

#include "platform/gui.h"
#include "platform/single_instance.h"

namespace {

struct InstanceLayer {
    int lockFd = -1;                 // open descriptor of the held folder, flock'ed
    QLocalServer* server = nullptr;  // takes the requests of later starts
};

InstanceLayer I;

QString SocketName(const struct stat& folder) {
    return QStringLiteral("velnor-radio-%1-%2-%3")
        .arg(qulonglong(getuid()))
        .arg(qulonglong(folder.st_dev), 0, 16)
        .arg(qulonglong(folder.st_ino), 0, 16);
}

// True when the process at the other end of the socket runs as this user.
bool SameUser(qintptr socket) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == getuid();
}

void Listen(const QString& name) {
    I.server = new QLocalServer();
    I.server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!I.server->listen(name))
        return;  // later starts then cannot reach this player; it runs all the same
    QObject::connect(I.server, &QLocalServer::newConnection, [] {
        while (QLocalSocket* client = I.server->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client,
                             &QLocalSocket::deleteLater);
            if (!SameUser(client->socketDescriptor())) {
                client->abort();
                continue;
            }
            QObject::connect(client, &QLocalSocket::readyRead, client, [client] {
                if (client->readAll().contains("raise")) {
                    GuiEvent e;
                    e.kind = GuiEventKind::Remote;
                    e.number = RemoteRaise;
                    GuiPostEvent(e);
                }
                client->disconnectFromServer();
            });
        }
    });
}

// The holder may have taken the lock a moment ago and not listen yet: a
// few tries over about five seconds.
bool AskHolderToRaise(const QString& name) {
    for (int attempt = 0; attempt < 50; attempt++) {
        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(name);
        if (socket.waitForConnected(100)) {
            if (!SameUser(socket.socketDescriptor()))
                return false;
            socket.write("raise\n");
            bool sent = socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(100);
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
    QString name = SocketName(st);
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
    delete I.server;  // closes the socket
    I.server = nullptr;
    if (I.lockFd >= 0)
        close(I.lockFd);
    I.lockFd = -1;
}
