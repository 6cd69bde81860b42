#pragma once

#include <chrono>
#include <cstdint>

namespace qarn::platform {

// Broken-down calendar time, as the screens and files show it.
struct CalendarTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 4;  // 0 Sunday to 6 Saturday
};

// The program's one source of time. Everything that needs the tick count or
// the date asks TheClock(), so tests can drive time with a ManualClock.
class Clock {
  public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start; never goes backwards.
    virtual int64_t TickCount() const = 0;
    // The current instant.
    virtual std::chrono::system_clock::time_point Now() const = 0;
    // Offset of local time from UTC in force at `when`, east positive.
    virtual std::chrono::seconds UtcOffset(std::chrono::system_clock::time_point when) const = 0;

    CalendarTime Utc() const;
    CalendarTime LocalTime() const;
    std::chrono::seconds UtcOffsetNow() const { return UtcOffset(Now()); }
};

// Calendar fields of `when` shifted by `offset` (no time zone rules applied).
CalendarTime ToCalendar(std::chrono::system_clock::time_point when, std::chrono::seconds offset);

// The system's clocks: steady clock for ticks, the wall clock and the local
// time zone for dates.
class SystemClock final : public Clock {
  public:
    int64_t TickCount() const override;
    std::chrono::system_clock::time_point Now() const override;
    std::chrono::seconds UtcOffset(std::chrono::system_clock::time_point when) const override;
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
  public:
    int64_t TickCount() const override { return tick_; }
    std::chrono::system_clock::time_point Now() const override { return now_; }
    std::chrono::seconds UtcOffset(std::chrono::system_clock::time_point) const override {
        return offset_;
    }

    // Moves the tick count and the wall clock forward together.
    void Advance(std::chrono::milliseconds step) {
        tick_ += step.count();
        now_ += step;
    }
    void SetTickCount(int64_t tick) { tick_ = tick; }
    void SetNow(std::chrono::system_clock::time_point now) { now_ = now; }
    void SetUtcOffset(std::chrono::seconds offset) { offset_ = offset; }

  private:
    int64_t tick_ = 0;
    std::chrono::system_clock::time_point now_{};
    std::chrono::seconds offset_{0};
};

// The clock in force: the system clock unless a test installed another.
Clock& TheClock();
// Installs `clock` (not owned) as the clock in force; nullptr restores the
// system clock. For tests and set-up only, not while other threads read it.
void SetClock(Clock* clock);

}  // namespace qarn::platform
