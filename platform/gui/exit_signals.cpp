/*
 * Carries signals out of the signal handler into the Qt event loop through a pipe. The handler
 * writes the signal number as one byte; the notifier on the read end calls Drain, which emits
 * Received for it. The write end in a global also tells whether an object already catches the
 * signals: a second one stays inactive.
 */
#include "platform/gui/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace qarn::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the pipe of the object that catches the signals; the
// handler may touch nothing else.
std::atomic<int> g_writeEnd{-1};

void OnSignal(int signalNumber) {
    const int fd = g_writeEnd.load();
    if (fd < 0)
        return;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The interrupted code may be about to read its own errno, which write() can change.
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
    // Non-blocking at both ends: a full pipe must not hold up the handler, and Drain's loop ends
    // when the empty pipe refuses a read.
    if (g_writeEnd.load() >= 0 || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Set before the handlers are installed, or an early signal would find no pipe and be lost.
    g_writeEnd = m_pipe[1];
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ExitSignals::Drain);
}

ExitSignals::~ExitSignals() {
    if (!m_notifier)
        return;
    // The handlers go first and the pipe last, so that no signal is written to a closed
    // descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
    g_writeEnd = -1;
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void ExitSignals::Drain() {
    unsigned char byte = 0;
    while (::read(m_pipe[0], &byte, 1) == 1)
        emit Received(byte);
}

}  // namespace qarn::platform
