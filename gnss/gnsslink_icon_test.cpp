// The fix icon of libGnsslink.so, seen through the shell functions that this test
// program exports as QarnIdentify does.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "gnss/gnsslink.h"
#include "gnss/gps_reading_test_support.h"
#include "gnss/nmea_replay.h"
#include "platform/shell/shell_api.h"

namespace qarn::gnss {

namespace {

// One call the library made to the shell. Comparing all fields lets the test check whole
// sequences, order included.
struct IconCall {
    bool shown;  // false: removed
    int32_t owner;
    // Stays 0 for a removal, which names no image.
    int32_t image;
    bool operator==(const IconCall&) const = default;
};

// Guards `calls`, since the shell functions may run on another thread than the test's.
std::mutex callsMutex;
std::condition_variable callsChanged;
std::vector<IconCall> calls;

void Record(IconCall call) {
    {
        std::lock_guard lock(callsMutex);
        calls.push_back(call);
    }
    // Notified after the lock is released, so that a woken waiter can take the mutex at once.
    callsChanged.notify_all();
}

std::vector<IconCall> TakeCalls() {
    std::lock_guard lock(callsMutex);
    // Reading and emptying happen under one lock, so each check sees just the calls recorded since
    // the previous take.
    return std::exchange(calls, {});
}

// Waits until the last call shows `image`.
bool WaitForIcon(int32_t image) {
    std::unique_lock lock(callsMutex);
    // The condition is tested before sleeping, so an icon set before this call counts too; after
    // 10 seconds without it the result is false.
    return callsChanged.wait_for(lock, std::chrono::seconds(10), [&] {
        return !calls.empty() && calls.back() == IconCall{true, QARN_ICON_OWNER_GNSS, image};
    });
}

}  // namespace

extern "C" void QarnShellSetStatusIcon(int32_t owner, int32_t image) {
    Record({true, owner, image});
}
extern "C" void QarnShellRemoveStatusIcon(int32_t owner) {
    Record({false, owner, 0});
}

namespace {

TEST(GnsslinkIcon, FollowsTheFixAndGoesWithTheReceiver) {
    ASSERT_NE(QarnShell().setStatusIcon, nullptr) << "the test program must export its shell";
    auto replay = NmeaReplay::Create();
    ASSERT_TRUE(replay);
    std::u16string port(replay->DevicePath().begin(), replay->DevicePath().end());
    ASSERT_EQ(InitGnsslink(port.c_str()), 1);
    // Opening first removes any icon and then shows the one for no fix; the order is part of the
    // check.
    std::vector<IconCall> opened{{false, QARN_ICON_OWNER_GNSS, 0},
                                 {true, QARN_ICON_OWNER_GNSS, QARN_ICON_NO_FIX}};
    EXPECT_EQ(TakeCalls(), opened);

    ASSERT_TRUE(replay->SendSentence(
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"));
    ASSERT_TRUE(WaitForIcon(QARN_ICON_FIX));
    std::vector<IconCall> fixed{{false, QARN_ICON_OWNER_GNSS, 0},
                                {true, QARN_ICON_OWNER_GNSS, QARN_ICON_FIX}};
    EXPECT_EQ(TakeCalls(), fixed);

    // Fix lost: the icon says so, while callers keep the last valid position.
    ASSERT_TRUE(replay->SendSentence(
        "$GPRMC,123520,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*77"));
    ASSERT_TRUE(WaitForIcon(QARN_ICON_NO_FIX));
    // 4807.038 is 48 degrees and 7.038 minutes: 48 + 7.038 / 60 = 48.1173. Likewise 01131.000
    // gives 11 + 31 / 60 = 11.5166667.
    GpsTexts lastValid{"11.5166667", "48.1173000", "22.400", "0"};
    EXPECT_EQ(ReadGps(), lastValid);

    // Drops the calls made when the fix was lost, so that the list below holds only what closing
    // does.
    TakeCalls();
    EXPECT_EQ(CloseGnsslink(), 0);
    std::vector<IconCall> closed{{false, QARN_ICON_OWNER_GNSS, 0}};
    EXPECT_EQ(TakeCalls(), closed);
}

}  // namespace

}  // namespace qarn::gnss
