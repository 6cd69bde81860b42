/*
 * Pins down the count-rate bar's bands and the state that ResetSpectrum leaves for each goal. The
 * reset test first fills the state with values that differ from the defaults, so a field the reset
 * forgets shows up, and replaces the program clock to get a known start second.
 */
#include "spectrum/accumulation.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "spectrum/count_rate_bar.h"
#include "state/program_state.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::spectrum {
namespace {

TEST(CountRateBar, ColourWordAndWidthFollowTheRate) {
    const QColor red(255, 0, 0), yellow(255, 239, 0), green(0, 255, 0);
    constexpr int kLow = 40208, kHigh = 40209, kNormal = 40210;
    struct Case {
        int rate;
        QColor colour;
        int textId;
        int width;  // in a control 200 pixels wide
    };
    // The rates sit on both sides of each limit: red below 100, yellow to 149, green from 150 to
    // 400, yellow to 533, red from 534. The word changes at 150 and 401 only, so yellow occurs
    // with both "low" and "high". Widths are rounded down at one pixel per 5 cps: 99 gives 19, 100
    // gives 20.
    const Case cases[] = {
        {1, red, kLow, 0},        {99, red, kLow, 19},       {100, yellow, kLow, 20},
        {149, yellow, kLow, 29},  {150, green, kNormal, 30}, {400, green, kNormal, 80},
        {401, yellow, kHigh, 80}, {533, yellow, kHigh, 106}, {534, red, kHigh, 106},
        {1500, red, kHigh, 300},  // past the edge, clipped when painted
    };
    for (const Case& c : cases) {
        const CountRateBar bar = CountRateBarFor(c.rate, 200);
        EXPECT_EQ(bar.colour, c.colour) << c.rate;
        EXPECT_EQ(bar.textId, c.textId) << c.rate;
        EXPECT_EQ(bar.width, c.width) << c.rate;
    }
    const CountRateBar none = CountRateBarFor(0, 200);
    EXPECT_EQ(none.width, 0) << "no bar at 0 cps";
    EXPECT_EQ(none.textId, kLow);
}

TEST(ResetSpectrum, PreparesRecordViewAndTimingForTheGoal) {
    platform::ManualClock clock;
    // In milliseconds; the reset keeps whole seconds, so 123 is expected below.
    clock.SetTickCount(123456);
    platform::SetClock(&clock);
    SpectrumState spectrum;
    spectrum.fileName = u"old.spe";
    spectrum.readoutCompression = 2;
    spectrum.view = {.markerX = 40,
                     .firstChannel = 100,
                     .lastChannel = 200,
                     .channelLabels = true,
                     .logScale = true,
                     .keyRepeat = 3};
    spectrum.timing = {.startSecond = 1, .totalSeconds = 50, .lastQuickReadoutMs = 9000};
    spectrum.record.channelCount = 1024;
    spectrum.record.channels[7] = 7;
    spectrum.record.countRate = 345;
    spectrum.record.lastStatistic = 12;
    spectrum.reportedNuclides = u"CS137_01;";

    // The accumulation view's goal: everything but the count rate and the reported nuclides goes
    // back to its start.
    EXPECT_EQ(ResetSpectrum(spectrum, state::kGoalView), frame::kScreenAccumulation);
    EXPECT_TRUE(spectrum.fileName.empty());
    EXPECT_EQ(spectrum.readoutCompression, 8);
    EXPECT_EQ(spectrum.view.markerX, 0);
    EXPECT_EQ(spectrum.view.firstChannel, 0);
    EXPECT_EQ(spectrum.view.lastChannel, 511);
    EXPECT_FALSE(spectrum.view.channelLabels);
    EXPECT_FALSE(spectrum.view.logScale);
    EXPECT_EQ(spectrum.view.keyRepeat, 0);
    EXPECT_EQ(spectrum.timing.startSecond, 123);
    EXPECT_EQ(spectrum.timing.totalSeconds, 0);
    EXPECT_EQ(spectrum.timing.lastQuickReadoutMs, 0);
    // The channel count returns to 512, while the buffer keeps its full size.
    EXPECT_EQ(spectrum.record.channelCount, 512);
    EXPECT_EQ(spectrum.record.channels[7], 0u);
    EXPECT_EQ(spectrum.record.channels.size(), kChannelBufferSize);
    EXPECT_EQ(spectrum.record.countRate, 345) << "the rate is kept";
    EXPECT_EQ(spectrum.record.lastStatistic, 99);
    EXPECT_EQ(spectrum.record.accumulationTime, -1);
    EXPECT_FALSE(spectrum.record.dateText.empty());
    EXPECT_EQ(spectrum.reportedNuclides, u"CS137_01;") << "kept but for a quick identification";

    EXPECT_EQ(ResetSpectrum(spectrum, state::kGoalAutoCalibration), frame::kScreenAccumulation);
    EXPECT_EQ(ResetSpectrum(spectrum, state::kGoalQuickIdentification),
              frame::kScreenIdentification);
    EXPECT_TRUE(spectrum.reportedNuclides.empty());
    // The resets before this one set the time to -1 and filled in the date; both are cleared again
    // here, since a quick identification sets neither.
    EXPECT_EQ(spectrum.record.accumulationTime, 0);
    EXPECT_TRUE(spectrum.record.dateText.empty());
    EXPECT_EQ(ResetSpectrum(spectrum, state::kGoalNone), std::nullopt);
    // The manual clock is local to this test, so the global pointer to it must not outlive it.
    platform::SetClock(nullptr);
}

}  // namespace
}  // namespace qarn::spectrum
