#include "app/worker_wait.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(WorkerWaitTest, WaitsForTheWorkerWhileDeliveringItsMessages) {
    WorkerFlags flags;
    std::mutex mutex;
    std::vector<int> posted;     // the worker's messages, not yet delivered
    std::vector<int> delivered;  // delivered on the waiting thread
    flags.running = true;
    std::thread worker([&] {
        for (int step = 0; !flags.stopRequested; ++step) {
            std::lock_guard lock(mutex);
            posted.push_back(step);
        }
        {
            std::lock_guard lock(mutex);
            posted.push_back(-1);  // "ended" message posted on the way out
        }
        flags.running = false;
    });
    CancelAndWait(flags, [&] {
        std::lock_guard lock(mutex);
        delivered.insert(delivered.end(), posted.begin(), posted.end());
        posted.clear();
    });
    EXPECT_FALSE(flags.running);
    EXPECT_TRUE(flags.stopRequested);
    worker.join();
    delivered.insert(delivered.end(), posted.begin(), posted.end());
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back(), -1);
}

TEST(WorkerWaitTest, ReturnsAtOnceWhenNoWorkerRuns) {
    WorkerFlags flags;
    int pumped = 0;
    CancelAndWait(flags, [&] { ++pumped; });
    EXPECT_EQ(pumped, 0);
    EXPECT_TRUE(flags.stopRequested);
}

}  // namespace
