// One player per folder. The folder itself is the lock (flock on an open
// descriptor of it: the system drops it when the process ends, however it
// ends, so no stale lock survives a crash). The holder listens on a local
// socket named after the folder's device and inode in the user's runtime
// folder; a later start that finds the folder locked sends "raise" there.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstdlib>

#include "platform/gui.h"
#include "platform/single_instance.h"

namespace {

struct InstanceLayer {
    int lockFd = -1;                 // open descriptor of the held folder, flock'ed
    QLocalServer* server = nullptr;  // takes the requests of later starts
};

InstanceLayer I;

// The user's runtime folder is private to the user; the shared temporary
// folder is the fallback, with the user's id in the name.
QString SocketPath(const struct stat& folder) {
    QString name = QStringLiteral("velnor-radio-%1-%2.sock")
                       .arg(qulonglong(folder.st_dev), 0, 16)
                       .arg(qulonglong(folder.st_ino), 0, 16);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QString::fromLocal8Bit(runtime) + "/" + name;
    return QDir::tempPath() + "/" + QString::number(getuid()) + "-" + name;
}

void Listen(const QString& path) {
    // The holder owns the name: a socket file left there is a crashed player's.
    QLocalServer::removeServer(path);
    I.server = new QLocalServer();
    I.server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!I.server->listen(path))
        return;  // later starts then cannot reach this player; it runs all the same
    QObject::connect(I.server, &QLocalServer::newConnection, [] {
        while (QLocalSocket* client = I.server->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client,
                             &QLocalSocket::deleteLater);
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
bool AskHolderToRaise(const QString& path) {
    for (int attempt = 0; attempt < 50; attempt++) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(100)) {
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
    QString path = SocketPath(st);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        I.lockFd = fd;
        Listen(path);
        return FolderClaim::Held;
    }
    int lockError = errno;
    close(fd);
    if (lockError != EWOULDBLOCK)
        return FolderClaim::Held;  // a file system without locks: run unguarded
    return AskHolderToRaise(path) ? FolderClaim::Taken : FolderClaim::Unreachable;
}

void ReleaseFolder() {
    delete I.server;  // closes the socket and removes its file
    I.server = nullptr;
    if (I.lockFd >= 0)
        close(I.lockFd);
    I.lockFd = -1;
}
