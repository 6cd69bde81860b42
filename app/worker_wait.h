#pragma once

#include <atomic>
#include <functional>

// The flags of a worker thread (the identification worker, the sending
// worker): the starter sets `running`, the worker clears it when it ends and
// looks at `stopRequested` between steps.
struct WorkerFlags {
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
};

// Asks the worker to stop and waits until it has ended, calling
// `pumpMessages` with a 1 ms pause between calls, so what the worker posts to
// the window is still delivered while the user-interface thread waits.
void CancelAndWait(WorkerFlags& worker, const std::function<void()>& pumpMessages);
