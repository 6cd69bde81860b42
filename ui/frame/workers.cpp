/*
 * Runs one piece of work at a time on its own thread and ends it through a stop flag that the work
 * must poll.
 */
#include "ui/frame/workers.h"

#include "platform/gui/ui_thread.h"

namespace qarn::frame {

void CancelAndWait(WorkerFlags& worker) {
    worker.stopRequested = true;
    platform::PumpWhile([&worker] { return worker.running.load(); });
}

// Blocks in the join without dispatching window messages, unlike CancelAndWait.
Worker::~Worker() {
    m_flags.stopRequested = true;
    Join();
}

bool Worker::Start(Work work) {
    if (m_flags.running)
        return false;
    // A finished run leaves its thread joinable, and assigning over a joinable std::thread
    // terminates the program.
    Join();
    m_flags.stopRequested = false;
    m_flags.running = true;
    m_thread = std::thread([this, work = std::move(work)] {
        work(m_flags.stopRequested);
        m_flags.running = false;
    });
    return true;
}

void Worker::CancelAndWait() {
    frame::CancelAndWait(m_flags);
    Join();
}

void Worker::Join() {
    if (m_thread.joinable())
        m_thread.join();
}

}  // namespace qarn::frame
