#pragma once

#include <atomic>

namespace qarn::app {

// The flags of a worker thread (the identification worker, the sending
// worker): the starter sets `running` and clears `stopRequested`, the worker
// clears `running` when it ends and looks at `stopRequested` between steps.
struct WorkerFlags {
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
};

// The program's two workers.
WorkerFlags& IdentificationWorker();
WorkerFlags& SendingWorker();

// Asks the worker to stop and waits until it has ended, dispatching window
// messages with a 1 ms pause between turns, so that what the worker posts to
// the window is still delivered while the user-interface thread waits.
void CancelAndWait(WorkerFlags& worker);

// The same for the sending worker, after stopping timer 3 (delayed sending)
// so that no new sending starts meanwhile.
void CancelSendingAndWait();

}  // namespace qarn::app
