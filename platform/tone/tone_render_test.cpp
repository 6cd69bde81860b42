/*
 * Checks the tone layout on its own and then the samples made from it. The layout cases compare
 * spans and lengths in pattern units; the rendering cases count samples, look at amplitudes and
 * silence, and measure pitch by sign changes. Expected sizes are built from the samples per unit,
 * so they follow the default sample rate.
 */
#include "platform/tone/tone_render.h"

#include <gtest/gtest.h>

namespace qarn::platform {

namespace {

// 48000 / 32 = 1500 samples in a unit.
constexpr int kUnit = kToneSampleRate / kToneUnitsPerSecond;

// Both tones start at 0 and stop at `step`; the closing entry comes one unit later, so a pass is
// `step` + 1 units long and its last unit is silent.
TonePattern TwoTones(uint32_t f1, uint32_t f2, uint32_t step, int loops) {
    TonePattern pattern;
    pattern.events = {{{0, kToneStart + f1},
                       {0, kToneStart + f2},
                       {step, kToneStep + f1},
                       {step, kToneStep + f2},
                       {step + 1, 0}}};
    pattern.loops = loops;
    return pattern;
}

// Sign changes of the samples from `from` to `to`: two per period of one square wave.
int SignChanges(const std::vector<int16_t>& samples, size_t from, size_t to) {
    // Zero counts as not positive, so a step from a high half period into silence is a change,
    // while one from a low half period is not.
    int changes = 0;
    for (size_t i = from + 1; i < to; ++i)
        changes += (samples[i] > 0) != (samples[i - 1] > 0) ? 1 : 0;
    return changes;
}

TEST(ToneRenderTest, LaysOutWhatEachEntrySays) {
    struct Case {
        const char* what;
        TonePattern pattern;
        std::vector<ToneSpan> spans;
        uint32_t length;
    };
    TonePattern disconnect;
    disconnect.events = {{{0, kToneStart + 2000},
                          {0, kToneStart + 2400},
                          {2, kToneStep + 2000},
                          {0, kToneStep + 2400},
                          {3, 0}}};
    TonePattern unclosed;
    // The filler code is neither a start, a stop nor 0. Entries left at their default would close
    // the pattern at time 0, so the last three are overwritten; the latest time, 7, then stands in
    // the middle of the array and not at its end.
    unclosed.events = {{{0, kToneStart + 500}, {4, 0x11110000}, {}, {}, {}}};
    unclosed.events[2] = {7, 0x11110000};
    unclosed.events[3] = {0, 0x11110000};
    unclosed.events[4] = {0, 0x11110000};
    // 0 Hz has no wave, and 2 * 30000 is over 48000, so neither gives a span, yet the closing
    // entry still sets the length to 6.
    TonePattern silentAndHigh = TwoTones(0, 30000, 5, 1);
    const Case cases[] = {
        {"alarm", TwoTones(400, 1000, 10, 1), {{400, 0, 10}, {1000, 0, 10}}, 11},
        {"disconnect: the second tone stops as it starts", disconnect, {{2000, 0, 2}}, 3},
        {"no closing entry: to the latest time", unclosed, {{500, 0, 7}}, 7},
        {"frequency 0 and above half the rate are silent", silentAndHigh, {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToneLayout layout = LayOutTone(c.pattern);
        EXPECT_EQ(layout.spans, c.spans);
        EXPECT_EQ(layout.length, c.length);
    }
}

TEST(ToneRenderTest, PlaysBothWavesForTheStepAndRepeatsThePattern) {
    const std::vector<int16_t> samples = RenderTone(TwoTones(400, 1000, 10, 3));
    // 3 loops of 11 units of 1500 samples: 49500.
    ASSERT_EQ(samples.size(), size_t(3 * 11 * kUnit));
    for (int loop = 0; loop < 3; ++loop) {
        const size_t start = size_t(loop * 11 * kUnit);
        // Both waves start high together; the sum is never more than both.
        EXPECT_EQ(samples[start], 2 * kToneAmplitude);
        for (size_t i = start; i < start + 10 * kUnit; ++i)
            ASSERT_LE(std::abs(int(samples[i])), 2 * kToneAmplitude);
        for (size_t i = start + 10 * kUnit; i < start + 11 * kUnit; ++i)
            ASSERT_EQ(samples[i], 0) << "the last unit is silent";
    }
}

TEST(ToneRenderTest, OneWaveHasItsPitch) {
    TonePattern pattern;
    pattern.events = {{{0, kToneStart + 1000}, {16, kToneStep + 1000}, {16, 0}, {}, {}}};
    pattern.loops = 1;
    const std::vector<int16_t> samples = RenderTone(pattern);
    ASSERT_EQ(samples.size(), size_t(kToneSampleRate / 2));
    // Half a second of 1000 Hz: 500 periods, a thousand changes less the first.
    EXPECT_EQ(SignChanges(samples, 0, samples.size()), 999);
    EXPECT_EQ(samples.front(), kToneAmplitude);
}

TEST(ToneRenderTest, LoopsAndLengthAreBounded) {
    // No loops gives no samples, 1000 loops are cut to 10, and a closing time of 100001 is cut to
    // 320 units.
    EXPECT_TRUE(RenderTone(TwoTones(400, 1000, 10, 0)).empty());
    EXPECT_EQ(RenderTone(TwoTones(400, 1000, 10, 1000)).size(),
              size_t(kToneMostLoops * 11 * kUnit));
    EXPECT_EQ(RenderTone(TwoTones(400, 1000, 100000, 1)).size(),
              size_t(kToneLongestPattern * kUnit));
    // A rate of 0 returns before anything is divided by it.
    EXPECT_TRUE(RenderTone(TwoTones(400, 1000, 10, 1), 0).empty());
}

}  // namespace

}  // namespace qarn::platform
