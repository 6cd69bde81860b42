/*
 * Exercises the stop-and-wait operation on bare flags, on the sending worker of a Services object
 * and on a Worker. The first test plays the worker with a plain thread to show that posted calls
 * arrive during the wait; the others cover the idle case and the start, refuse, stop and restart
 * cycle.
 */
#include "ui/frame/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/gui/test_app.h"
#include "platform/gui/ui_thread.h"
#include "ui/frame/services.h"

namespace qarn::frame {

namespace {

TEST(WorkerWaitTest, WaitsForTheWorkerWhileDeliveringWhatItPosts) {
    platform::TestApp();
    WorkerFlags flags;
    flags.running = true;
    std::atomic<int> posted{0};
    int delivered = 0;
    bool endedDelivered = false;
    std::thread worker([&] {
        while (!flags.stopRequested) {
            ++posted;
            platform::PostToUi([&] { ++delivered; });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The worker's last word is posted before it ends; the wait delivers it.
        ++posted;
        platform::PostToUi([&] { endedDelivered = true; });
        // Keeps the running flag set for a while after the last post, which gives the waiting side
        // turns in which to deliver it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flags.running = false;
    });
    CancelAndWait(flags);
    EXPECT_TRUE(flags.stopRequested);
    EXPECT_FALSE(flags.running);
    EXPECT_TRUE(endedDelivered);
    worker.join();
    // Delivers whatever is still queued, so that the counts can be compared.
    QCoreApplication::processEvents();
    // The last word raises posted but not delivered: after 5 rounds posted is 6 and delivered is
    // 5.
    EXPECT_EQ(delivered + 1, posted.load());
}

TEST(WorkerWaitTest, ReturnsAtOnceWhenNoWorkerRuns) {
    platform::TestApp();
    WorkerFlags flags;
    CancelAndWait(flags);
    EXPECT_TRUE(flags.stopRequested);
    state::ProgramState program;
    Services services(program);
    services.CancelSendingAndWait();
    EXPECT_TRUE(services.SendingWorker().StopRequested());
}

TEST(WorkerWaitTest, AWorkerRunsOnceAtATimeAndStopsWhenAsked) {
    platform::TestApp();
    Worker worker;
    std::atomic<int> steps{0};
    std::atomic<bool> sawStop{false};
    ASSERT_TRUE(worker.Start([&](const std::atomic<bool>& stop) {
        while (!stop) {
            ++steps;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sawStop = true;
    }));
    EXPECT_TRUE(worker.Running());
    // The first run loops until it is told to stop, so it is certainly still going here.
    EXPECT_FALSE(worker.Start([](const std::atomic<bool>&) {})) << "one run at a time";
    worker.CancelAndWait();
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(sawStop);

    // A new run starts with the stop request cleared.
    std::atomic<bool> ran{false};
    // The cancel above left the stop request set; ran becomes true only if Start cleared it before
    // the thread began.
    ASSERT_TRUE(worker.Start([&](const std::atomic<bool>& stop) { ran = !stop; }));
    platform::PumpWhile([&] { return worker.Running(); });
    EXPECT_TRUE(ran);
}

}  // namespace

}  // namespace qarn::frame
