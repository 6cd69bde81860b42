/*
 * Runs CancelAndWait against a real thread that posts until told to stop, and against flags that
 * were never set running.
 */
#include "app/worker_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/gui/test_app.h"
#include "platform/gui/ui_thread.h"

namespace qarn::app {

namespace {

TEST(WorkerWaitTest, WaitsForTheWorkerWhileDeliveringWhatItPosts) {
    platform::TestApp();
    WorkerFlags flags;
    flags.running = true;
    // Atomic because the worker counts here; the two plain variables below change only in the
    // posted closures.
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
        // Keeps `running` true for a while, so that the pump still has turns to deliver the last
        // post.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flags.running = false;
    });
    CancelAndWait(flags);
    EXPECT_TRUE(flags.stopRequested);
    EXPECT_FALSE(flags.running);
    EXPECT_TRUE(endedDelivered);
    worker.join();
    QCoreApplication::processEvents();
    // The last post counts in `posted` but sets `endedDelivered`: three loop turns give 4 posted
    // and 3 delivered.
    EXPECT_EQ(delivered + 1, posted.load());
}

TEST(WorkerWaitTest, ReturnsAtOnceWhenNoWorkerRuns) {
    platform::TestApp();
    WorkerFlags flags;
    CancelAndWait(flags);
    EXPECT_TRUE(flags.stopRequested);
    CancelSendingAndWait();
    EXPECT_TRUE(SendingWorker().stopRequested);
}

}  // namespace

}  // namespace qarn::app
