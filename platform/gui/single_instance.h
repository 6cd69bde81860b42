#pragma once

// One running program per user: a lock file held for the program's life and
// a local socket on which the running program listens. A second start finds
// the lock taken, asks the first program through the socket to raise its
// window, and ends.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace qarn::platform {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Claim {
        First,        // this process runs the program
        OtherRaised,  // another process runs it and was asked to raise its window
        Failed,       // neither could be established: stop quietly
    };

    // key names the lock and the socket; the user's identity is added to it.
    explicit SingleInstance(const QString& key);
    ~SingleInstance() override;

    // Up to 5 attempts; between the lock and a listening first program a
    // second start waits 500 ms and looks once more.
    Claim Acquire();

    QString SocketName() const { return m_name; }

  signals:
    // A later start asked this program to show its window.
    void RaiseRequested();

  private:
    bool AskRunningToRaise();
    void Listen();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

}  // namespace qarn::platform
