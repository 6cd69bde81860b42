/*
 * Turns an alarm strength into a tone pattern: ShapeOfAlarm counts halvings and derives the
 * pitches, step and loops from that count, and AlarmTone lays them out as five events.
 * DisconnectTone fills the same layout with fixed numbers.
 */
#include "measure/alarm_tone.h"

#include <algorithm>

namespace qarn::measure {

namespace {

// Far past the point where every part of the shape is capped; also stops an
// infinite strength from halving forever.
constexpr int kMostHalvings = 64;

}  // namespace

AlarmToneShape ShapeOfAlarm(double strength) {
    AlarmToneShape shape;
    int n = 0;
    double x = strength;
    // The body runs before the test, so n is at least 1 and 10 / n below cannot divide by zero.
    // NaN leaves after one pass, as it compares false. Strength 100 ends at 1.5625 with n = 6.
    do {
        x /= 2;
        ++n;
    } while (x > 2 && n < kMostHalvings);
    shape.halvings = n;
    shape.f1 = std::min(400 * n, 5000);
    shape.f2 = std::min(1000 * n, 15000);
    // Integer division: n = 6 gives 1, and from n = 11 on the quotient 0 is raised to 1.
    shape.step = std::max(1, 10 / n);
    shape.loops = std::min(n, 10);
    return shape;
}

platform::TonePattern AlarmTone(double strength) {
    const AlarmToneShape shape = ShapeOfAlarm(strength);
    const auto f1 = static_cast<uint32_t>(shape.f1);
    const auto f2 = static_cast<uint32_t>(shape.f2);
    const auto d = static_cast<uint32_t>(shape.step);
    platform::TonePattern pattern;
    pattern.events = {{{0, platform::kToneStart + f1},
                       {0, platform::kToneStart + f2},
                       {d, platform::kToneStep + f1},
                       {d, platform::kToneStep + f2},
                       {d + 1, 0}}};
    pattern.loops = shape.loops;
    return pattern;
}

platform::TonePattern DisconnectTone() {
    platform::TonePattern pattern;
    pattern.events = {{{0, platform::kToneStart + 2000},
                       {0, platform::kToneStart + 2400},
                       {2, platform::kToneStep + 2000},
                       {0, platform::kToneStep + 2400},
                       {3, 0}}};
    pattern.loops = 3;
    return pattern;
}

}  // namespace qarn::measure
