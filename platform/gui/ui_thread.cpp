/*
 * Carries work to the application's thread and keeps that thread responsive during waits. The
 * existence of the application object decides whether work can be handed over.
 */
#include "platform/gui/ui_thread.h"

#include <QApplication>
#include <QThread>

namespace qarn::platform {

namespace {
bool g_waitCursor = false;
}

bool OnUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool PostToUi(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    return QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool RunOnUi(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // A blocking queued call to one's own thread would deadlock, so fn is called directly here.
    if (OnUiThread()) {
        fn();
        return true;
    }
    bool ran = false;
    QMetaObject::invokeMethod(
        app,
        [&] {
            fn();
            // Captured by reference, which works because the caller blocks until the lambda has
            // finished.
            ran = true;
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

void PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
}

void PumpWhile(const std::function<bool()>& busy) {
    while (busy())
        PumpMessages();
}

void ShowWaitCursor() {
    // One override at a time, so a single restore undoes it.
    if (g_waitCursor || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    g_waitCursor = true;
}

void RestoreCursor() {
    if (!g_waitCursor)
        return;
    QApplication::restoreOverrideCursor();
    g_waitCursor = false;
}

}  // namespace qarn::platform
