/*
 * Holds each worker's flags in a function-local static, made on first use, and ends a worker by
 * raising its stop flag and pumping messages until the worker itself clears `running`.
 */
#include "app/worker_wait.h"

#include "app/screens.h"
#include "platform/gui/main_window.h"
#include "platform/gui/ui_thread.h"

namespace qarn::app {

WorkerFlags& IdentificationWorker() {
    static WorkerFlags flags;
    return flags;
}

WorkerFlags& SendingWorker() {
    static WorkerFlags flags;
    return flags;
}

void CancelAndWait(WorkerFlags& worker) {
    worker.stopRequested = true;
    platform::PumpWhile([&worker] { return worker.running.load(); });
}

void CancelSendingAndWait() {
    if (platform::MainWindow* window = ScreenWindow())
        window->StopTimer(kTimerSending);
    CancelAndWait(SendingWorker());
}

}  // namespace qarn::app
