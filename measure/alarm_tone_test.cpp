/*
 * Pins the alarm shape for chosen strengths, and the exact events of both tones.
 */
#include "measure/alarm_tone.h"

#include <gtest/gtest.h>

#include <limits>

namespace qarn::measure {
namespace {

TEST(AlarmTone, FollowsTheAlarmStrength) {
    struct Case {
        double strength;
        AlarmToneShape shape;
    };
    // 4.0 halves to exactly 2 and stops at n = 1, while 4.1 gives 2.05 and needs a second pass.
    // For 10000, n is 13: 400 * 13 = 5200 is capped at 5000, but 13000 is still below its cap.
    const Case cases[] = {
        {0.0, {1, 400, 1000, 10, 1}},
        {1.5, {1, 400, 1000, 10, 1}},
        {4.0, {1, 400, 1000, 10, 1}},
        {4.1, {2, 800, 2000, 5, 2}},
        {100.0, {6, 2400, 6000, 1, 6}},
        {10000.0, {13, 5000, 13000, 1, 10}},
        {std::numeric_limits<double>::infinity(), {64, 5000, 15000, 1, 10}},
        {std::numeric_limits<double>::quiet_NaN(), {1, 400, 1000, 10, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShapeOfAlarm(c.strength), c.shape) << c.strength;
    }
}

TEST(AlarmTone, EventsOfTheAlarmAndTheDisconnectTone) {
    // Strength 100 means n = 6: pitches 2400 and 6000, step 10 / 6 = 1, six loops. The event bases
    // are written out, so a changed constant fails here.
    const platform::TonePattern alarm = AlarmTone(100.0);
    const std::array<platform::ToneEvent, 5> alarmEvents{{{0, 0x203F0000 + 2400},
                                                          {0, 0x203F0000 + 6000},
                                                          {1, 0x303F0000 + 2400},
                                                          {1, 0x303F0000 + 6000},
                                                          {2, 0}}};
    EXPECT_EQ(alarm.events, alarmEvents);
    EXPECT_EQ(alarm.loops, 6);

    const platform::TonePattern disconnect = DisconnectTone();
    const std::array<platform::ToneEvent, 5> disconnectEvents{
        {{0, 0x203F07D0}, {0, 0x203F0960}, {2, 0x303F07D0}, {0, 0x303F0960}, {3, 0}}};
    EXPECT_EQ(disconnect.events, disconnectEvents);
    EXPECT_EQ(disconnect.loops, 3);
}

}  // namespace
}  // namespace qarn::measure
