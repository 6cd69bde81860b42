/*
 * Turns instants into calendar fields and provides the clock in force. Clock's date methods build
 * on the virtual Now and UtcOffset, so an installed clock steers them too.
 */
#include "platform/clock/clock.h"

#include <ctime>

namespace qarn::platform {

namespace {

// Built on first use, so it is ready even for callers that run during static initialisation.
SystemClock& TheSystemClock() {
    static SystemClock clock;
    return clock;
}

Clock* installed = nullptr;

}  // namespace

CalendarTime ToCalendar(std::chrono::system_clock::time_point when, std::chrono::seconds offset) {
    using namespace std::chrono;
    const auto shifted = when + offset;
    // floor, not truncation: one second before 1970 must give 31 December 1969, 23:59:59, and not
    // a negative time on 1 January.
    const auto days = floor<std::chrono::days>(shifted);
    const year_month_day date{days};
    const hh_mm_ss<milliseconds> time{floor<milliseconds>(shifted - days)};
    CalendarTime out;
    out.year = static_cast<int>(date.year());
    out.month = static_cast<int>(static_cast<unsigned>(date.month()));
    out.day = static_cast<int>(static_cast<unsigned>(date.day()));
    out.hour = static_cast<int>(time.hours().count());
    out.minute = static_cast<int>(time.minutes().count());
    out.second = static_cast<int>(time.seconds().count());
    out.millisecond = static_cast<int>(time.subseconds().count());
    out.dayOfWeek = static_cast<int>(weekday{days}.c_encoding());
    return out;
}

CalendarTime Clock::Utc() const {
    return ToCalendar(Now(), std::chrono::seconds{0});
}

CalendarTime Clock::LocalTime() const {
    // Read once, so the fields and the offset belong to the same instant even when the offset
    // changes between two reads.
    const auto now = Now();
    return ToCalendar(now, UtcOffset(now));
}

int64_t SystemClock::TickCount() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::Now() const {
    return std::chrono::system_clock::now();
}

std::chrono::seconds SystemClock::UtcOffset(std::chrono::system_clock::time_point when) const {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // If the conversion fails, local time falls back to UTC.
    if (localtime_r(&seconds, &local) == nullptr) {
        return std::chrono::seconds{0};
    }
    // tm_gmtoff counts seconds east of UTC and includes daylight saving time in force at `when`.
    return std::chrono::seconds{local.tm_gmtoff};
}

Clock& TheClock() {
    return installed != nullptr ? *installed : TheSystemClock();
}

void SetClock(Clock* clock) {
    installed = clock;
}

}  // namespace qarn::platform
