/*
 * Pins down the limits of the spectrum record and its helper functions. Each test feeds values on
 * both sides of a boundary: a channel count outside the buffer, temperatures beyond the outer
 * bands, a peak outside the counted range. The expected numbers follow from the formulas, so a
 * change in rounding or clamping shows up here.
 */
#include "spectrum/record.h"

#include <gtest/gtest.h>

namespace qarn::spectrum {
namespace {

TEST(SpectrumRecord, ClearKeepsOnlyTheCountRate) {
    SpectrumRecord record;
    record.channels.assign(10, 7);
    // Neither the default nor a size the buffer has, so a value left behind by Clear would be
    // noticed.
    record.channelCount = 3000;
    record.accumulationTime = 50;
    record.temperature = 21;
    record.countRate = 321;
    record.lastStatistic = 12;
    record.fwhm1 = 1;
    record.backgroundChannel = 9;
    record.dateText = u"01.02.2026 10:00";
    record.Clear();
    EXPECT_EQ(record.channels, std::vector<uint32_t>(kChannelBufferSize, 0));
    EXPECT_EQ(record.channelCount, kInstrumentChannels);
    EXPECT_EQ(record.accumulationTime, 0);
    EXPECT_EQ(record.temperature, 0);
    EXPECT_EQ(record.countRate, 321);
    EXPECT_EQ(record.lastStatistic, 99);
    EXPECT_EQ(record.fwhm1, 0);
    EXPECT_EQ(record.backgroundChannel, 0);
    EXPECT_TRUE(record.dateText.empty());
}

TEST(SpectrumRecord, CountsNeverReachPastTheBuffer) {
    SpectrumRecord record;
    record.channelCount = 5000;
    EXPECT_EQ(record.Counts().size(), kChannelBufferSize);
    record.channelCount = -4;
    EXPECT_TRUE(record.Counts().empty());
}

TEST(TemperatureBand, Table) {
    // -33 gives 0.75 and stays in band 0, while -32 gives exactly 1; 60 gives 24, which is limited
    // to 19.
    const std::pair<int, int> cases[] = {{-40, 0}, {-33, 0}, {-32, 1}, {0, 9},
                                         {21, 14}, {39, 18}, {40, 19}, {60, 19}};
    for (auto [temperature, band] : cases) {
        EXPECT_EQ(TemperatureBand(temperature), band) << temperature;
    }
}

TEST(SpectrumStatistic, IsTheErrorOfTheHighestChannel) {
    std::vector<uint32_t> counts(512, 0);
    EXPECT_EQ(SpectrumStatistic(counts, 512), 99);
    const std::pair<uint32_t, int> cases[] = {{4, 99}, {5, 89}, {40000, 1}};
    for (auto [highest, statistic] : cases) {
        // The same channel is overwritten each round, so the checks after the loop start with
        // 40000 in channel 100.
        counts[100] = highest;
        EXPECT_EQ(SpectrumStatistic(counts, 512), statistic) << highest;
    }
    // A count of 100 covers channels 0 to 99 only.
    EXPECT_EQ(SpectrumStatistic(counts, 100), 99);  // the peak lies beyond the count
    EXPECT_EQ(SpectrumStatistic(counts, 0), 99);
    EXPECT_EQ(SpectrumStatistic(counts, 100000), 1);  // limited to what there is
    counts[100] = 0x80000000u;                        // compared as signed: negative
    EXPECT_EQ(SpectrumStatistic(counts, 512), 99);
}

TEST(QuickReadoutScale, FromTheCompression) {
    EXPECT_EQ(QuickReadoutScale(1), 3);
    EXPECT_EQ(QuickReadoutScale(2), 2);
    EXPECT_EQ(QuickReadoutScale(4), 1);
    EXPECT_EQ(QuickReadoutScale(8), 0);
    // 3 is no listed compression and takes the default branch, as 8 does.
    EXPECT_EQ(QuickReadoutScale(3), 0);
}

}  // namespace
}  // namespace qarn::spectrum
