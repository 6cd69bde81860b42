/*
 * Lets one process per user and key run: a lock file decides who is first, and a local socket
 * reaches that process. Acquire either takes the lock and starts to listen, or sends a raise
 * message to the holder, which emits RaiseRequested when the message arrives.
 */
#include "platform/gui/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace qarn::platform {

namespace {
constexpr int kAttempts = 5;
constexpr int kLookAgainMs = 500;
constexpr int kSocketTimeoutMs = 2000;
const QByteArray kRaise = "raise\n";
}  // namespace

SingleInstance::SingleInstance(const QString& key) {
    // Both live in the user's runtime folder, so that users never meet.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::tempPath();
    // With key "app" and user 1000 the names end in app-1000.socket and app-1000.lock.
    const QString base = QDir(folder).filePath(QStringLiteral("%1-%2").arg(key).arg(getuid()));
    m_name = base + ".socket";
    m_lock = std::make_unique<QLockFile>(base + ".lock");
    // A lock left by a process that no longer runs is taken over; age alone never counts.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    // Closed before the lock is given up: the next holder listens under the same name, and closing
    // later could remove its socket.
    if (m_server)
        m_server->close();
    m_lock->unlock();
}

SingleInstance::Claim SingleInstance::Acquire() {
    // The holder may not listen yet or may just have ended, so each round tries the lock again
    // before the socket.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (m_lock->tryLock(0)) {
            Listen();
            return Claim::First;
        }
        if (m_lock->error() == QLockFile::PermissionError)
            return Claim::Failed;
        if (AskRunningToRaise())
            return Claim::OtherRaised;
        QThread::msleep(kLookAgainMs);
        if (AskRunningToRaise())
            return Claim::OtherRaised;
    }
    return Claim::Failed;
}

bool SingleInstance::AskRunningToRaise() {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kSocketTimeoutMs))
        return false;
    socket.write(kRaise);
    // True means that the bytes were written, not that the first program has acted on them.
    const bool written = socket.waitForBytesWritten(kSocketTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

void SingleInstance::Listen() {
    // We hold the lock, so a socket file left behind belongs to no running program.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Acquire still returns First here: the program runs, but later starts cannot reach it.
        qWarning("QarnIdentify: cannot listen on %s: %s", qPrintable(m_name),
                 qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so all are taken.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains("raise"))
                    emit RaiseRequested();
            });
        }
    });
}

}  // namespace qarn::platform
