#pragma once

// The application object of a widget test binary, created on first use and
// kept until the process ends; one the binary made itself is taken as it is.

#include <QApplication>
#include <QElapsedTimer>
#include <functional>

namespace qarn::platform {

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "qarn-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* made = qobject_cast<QApplication*>(QCoreApplication::instance());
        return made ? made : new QApplication(argc, argv);
    }();
    return *app;
}

// Processes events until done() holds or the generous time-out passes.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace qarn::platform
