/*
 * Checks the calendar arithmetic on fixed instants, the swapping of the clock in force, and the
 * system clock against the C library. The last two change process-wide state, the installed clock
 * and TZ, and put it back before they end.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qarn::platform {

using namespace std::chrono;

namespace {

// 2024-02-29 23:59:58.250 UTC, a Thursday.
constexpr auto kLeapDayEvening = sys_days{year{2024} / February / 29} + hours{23} + minutes{59} +
                                 seconds{58} + milliseconds{250};

TEST(ClockTest, CalendarFieldsOfAnInstant) {
    const CalendarTime utc = ToCalendar(kLeapDayEvening, seconds{0});
    EXPECT_EQ(utc.year, 2024);
    EXPECT_EQ(utc.month, 2);
    EXPECT_EQ(utc.day, 29);
    EXPECT_EQ(utc.hour, 23);
    EXPECT_EQ(utc.minute, 59);
    EXPECT_EQ(utc.second, 58);
    EXPECT_EQ(utc.millisecond, 250);
    EXPECT_EQ(utc.dayOfWeek, 4);
}

// Two hours east, 23:59:58 on Thursday 29 February becomes 01:59:58 on Friday 1 March. Going west,
// 210 minutes before midnight on 1 January is 20:30 on 31 December of the year before.
TEST(ClockTest, OffsetCrossesMidnightAndMonth) {
    const CalendarTime east = ToCalendar(kLeapDayEvening, hours{2});
    EXPECT_EQ(east.month, 3);
    EXPECT_EQ(east.day, 1);
    EXPECT_EQ(east.hour, 1);
    EXPECT_EQ(east.dayOfWeek, 5);
    const CalendarTime west = ToCalendar(sys_days{year{2025} / January / 1}, -minutes{210});
    EXPECT_EQ(west.year, 2024);
    EXPECT_EQ(west.month, 12);
    EXPECT_EQ(west.day, 31);
    EXPECT_EQ(west.hour, 20);
    EXPECT_EQ(west.minute, 30);
}

TEST(ClockTest, ManualClockDrivesTheClockInForce) {
    ManualClock manual;
    manual.SetNow(kLeapDayEvening);
    manual.SetTickCount(1000);
    manual.SetUtcOffset(hours{3});
    SetClock(&manual);
    EXPECT_EQ(TheClock().TickCount(), 1000);
    // 58.250 s plus 1.750 s is exactly midnight, so the UTC date moves to 1 March with second 0,
    // and local time, three hours ahead, reads 3.
    manual.Advance(milliseconds{1750});
    EXPECT_EQ(TheClock().TickCount(), 2750);
    EXPECT_EQ(TheClock().Utc().month, 3);
    EXPECT_EQ(TheClock().Utc().second, 0);
    EXPECT_EQ(TheClock().LocalTime().hour, 3);
    EXPECT_EQ(TheClock().UtcOffsetNow(), hours{3});
    // `manual` lives on this test's stack, so it must be uninstalled before the test returns.
    SetClock(nullptr);
    EXPECT_NE(&TheClock(), static_cast<Clock*>(&manual));
}

TEST(ClockTest, SystemClockFollowsTheTimeZone) {
    const char* oldTz = std::getenv("TZ");
    // Copied, because setenv may invalidate the string that getenv returned.
    const std::string saved = oldTz != nullptr ? oldTz : "";
    setenv("TZ", "UTC-5", 1);  // POSIX sign: five hours east
    tzset();
    SystemClock system;
    const auto now = system.Now();
    EXPECT_EQ(system.UtcOffset(now), hours{5});
    const CalendarTime local = ToCalendar(now, system.UtcOffset(now));
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm expected{};
    localtime_r(&seconds, &expected);
    EXPECT_EQ(local.hour, expected.tm_hour);
    EXPECT_EQ(local.day, expected.tm_mday);
    // An unset TZ and an empty one mean different zones, so an unset one is removed again.
    if (oldTz != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    const int64_t first = system.TickCount();
    // Not strictly greater: both reads may fall in the same millisecond.
    EXPECT_GE(system.TickCount(), first);
}

}  // namespace

}  // namespace qarn::platform
