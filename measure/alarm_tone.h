#pragma once

// The tones of the program: the alarm tone, whose pitch and repetition follow
// the alarm strength, and the fixed disconnect tone.

#include "platform/tone/tone_pattern.h"

namespace qarn::measure {

struct AlarmToneShape {
    int halvings = 1;  // n: how often the strength halves before it is at most 2
    int f1 = 400;      // Hz
    int f2 = 1000;     // Hz
    int step = 10;     // d
    int loops = 1;

    bool operator==(const AlarmToneShape&) const = default;
};

// The strength is the integer count rate over the background (gamma search),
// 100 (neutrons), or the dose rate over the threshold (measurement).
AlarmToneShape ShapeOfAlarm(double strength);
platform::TonePattern AlarmTone(double strength);
platform::TonePattern DisconnectTone();

}  // namespace qarn::measure
