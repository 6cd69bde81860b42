#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace qarn::frame {

// The flags of a worker thread: the starter sets `running` and clears
// `stopRequested`, the worker clears `running` when it ends and looks at
// `stopRequested` between steps.
struct WorkerFlags {
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
};

// Asks the worker to stop and waits until it has ended, dispatching window
// messages with a 1 ms pause between turns, so that what the worker posts to
// the window is still delivered while the user-interface thread waits.
void CancelAndWait(WorkerFlags& worker);

// One worker thread of the program (the identification worker, the sending
// worker): at most one run at a time. The work never touches widgets; what it
// shows it posts to the user-interface thread (platform::PostToUi).
class Worker {
  public:
    using Work = std::function<void(const std::atomic<bool>& stopRequested)>;

    Worker() = default;
    // Asks a running worker to stop and waits for it.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `work` on a thread of its own; false (nothing started) while the last run goes on.
    bool Start(Work work);
    bool Running() const { return m_flags.running; }
    bool StopRequested() const { return m_flags.stopRequested; }
    // Sets the stop request and returns at once, for work whose late result
    // its owner drops anyway.
    void RequestStop() { m_flags.stopRequested = true; }
    // The cancel-and-wait operation.
    void CancelAndWait();

  private:
    void Join();

    WorkerFlags m_flags;
    std::thread m_thread;
};

}  // namespace qarn::frame
