#pragma once

// SIGINT, SIGTERM and SIGHUP (a Ctrl-C, a kill, the end of the session)
// turned into a Qt signal on the user-interface thread, so that the program
// ends in order instead of losing what it holds. The handler only writes the
// signal number into a pipe; the event loop reads it.

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace qarn::platform {

class ExitSignals : public QObject {
    Q_OBJECT
  public:
    // Catches the three signals while the object lives; one object at a time.
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // False when the pipe or the handlers could not be set up.
    bool Active() const { return m_notifier != nullptr; }

  signals:
    void Received(int signalNumber);

  private:
    void Drain();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace qarn::platform
