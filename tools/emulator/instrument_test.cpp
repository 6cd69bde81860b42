/*
 * Drives simulated instruments through virtual time and checks that counts, dose readings and mode
 * reports behave as the physics and the protocol texts require. The counting tests place a caesium
 * source in the field, advance the clock and compare spectrum sums with rates or with each other.
 * AdvanceTo takes absolute instrument time, so successive calls continue from the same clock.
 * Seeds are fixed per instrument, and the tolerances leave room for random scatter.
 */
#include "tools/emulator/instrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace qarn::emulator {

namespace {

// Both end channels are included in the sum.
uint64_t Counts(const Instrument& instrument, int from, int to) {
    uint64_t sum = 0;
    for (int ch = from; ch <= to; ++ch) {
        sum += instrument.Spectrum()[ch];
    }
    return sum;
}

Instrument WithCaesium(double doseRate, uint64_t seed) {
    Instrument instrument(InstrumentKind::GN, seed, 0.0);
    instrument.Field().SetSource(*FindNuclide("Cs137"), doseRate);
    // Called after each change to the field's sources in these tests, before time is advanced
    // again.
    instrument.FieldChanged();
    return instrument;
}

TEST(InstrumentCounting, ChannelCountsArePoisson) {
    Instrument instrument = WithCaesium(1.0, 21);
    int peak = static_cast<int>(std::lround(DetectorResponse::ChannelOfEnergy(661.657, 22.0)));
    double expected = instrument.ChannelRates()[peak] * 10.0;
    std::vector<double> samples;
    for (int run = 0; run < 300; ++run) {
        // The expectation covers one 10 s run, so it holds only if setting the mode again starts
        // an empty spectrum.
        instrument.SetMode("spectr_acc");
        instrument.AdvanceTo(instrument.Now() + 10.0);
        samples.push_back(static_cast<double>(instrument.Spectrum()[peak]));
    }
    double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
    double variance = 0;
    for (double s : samples) {
        variance += (s - mean) * (s - mean);
    }
    variance /= samples.size() - 1;
    EXPECT_NEAR(mean, expected, 4 * std::sqrt(expected / samples.size()));
    EXPECT_NEAR(variance / mean, 1.0, 0.25);  // about 3 sigma for 300 runs
}

TEST(InstrumentCounting, CountsGrowWithTimeAndDoseRate) {
    Instrument one = WithCaesium(1.0, 22);
    Instrument four = WithCaesium(4.0, 23);
    Instrument none(InstrumentKind::GN, 24, 0.0);
    for (Instrument* i : {&one, &four, &none}) {
        i->SetMode("spectr_acc");
        i->AdvanceTo(100.0);
    }
    int lo = static_cast<int>(DetectorResponse::ChannelOfEnergy(590, 22.0));
    int hi = static_cast<int>(DetectorResponse::ChannelOfEnergy(730, 22.0));
    // Taken at 100 s, before this instrument runs on to 400 s; the background and the fourfold
    // source are also read at 100 s, so the net ratio compares equal times.
    double first = static_cast<double>(Counts(one, lo, hi));
    one.AdvanceTo(400.0);
    EXPECT_NEAR(Counts(one, lo, hi) / first, 4.0, 0.2);
    EXPECT_NEAR(one.SpectrumTime(), 400.0, 1e-9);
    double background = static_cast<double>(Counts(none, lo, hi));
    double net1 = first - background;
    double net4 = static_cast<double>(Counts(four, lo, hi)) - background;
    EXPECT_NEAR(net4 / net1, 4.0, 0.3);
}

TEST(InstrumentCounting, DoseRateReadingFollowsTheField) {
    Instrument instrument = WithCaesium(2.0, 25);
    instrument.PowerOn();
    instrument.AdvanceTo(40.0);
    std::string info = instrument.Handle("info");
    size_t at = info.find("der=");
    ASSERT_NE(at, std::string::npos) << info;
    // The offset 4 skips "der=". The 2.1 is the source's 2.0 plus the 0.1 expected below once the
    // source is gone.
    EXPECT_NEAR(std::strtod(info.c_str() + at + 4, nullptr), 2.1, 0.4) << info;
    EXPECT_NE(info.find("uSv/h~"), std::string::npos) << info;
    instrument.Field().ClearSources();
    instrument.FieldChanged();
    instrument.AdvanceTo(80.0);
    info = instrument.Handle("info");
    at = info.find("der=");
    EXPECT_NEAR(std::strtod(info.c_str() + at + 4, nullptr), 0.1, 0.06) << info;
}

TEST(InstrumentModes, TestAndCalibrationReportProgressThenSearch) {
    Instrument instrument(InstrumentKind::G, 26, 0.0);
    EXPECT_EQ(instrument.Handle("calibr"), "calibr");
    instrument.AdvanceTo(10.0);
    // Ten seconds have passed, and the count is written in hexadecimal: 10 becomes A.
    EXPECT_EQ(instrument.Handle("info"), "calibr n=A");
    instrument.AdvanceTo(40.0);
    EXPECT_EQ(instrument.Handle("info").rfind("search_gn ", 0), 0u);
    ASSERT_TRUE(instrument.SetMode("test"));
    instrument.AdvanceTo(45.0);
    // Test mode began at 40 s, so 45 s gives 5.
    EXPECT_EQ(instrument.Handle("info"), "test n=5");
    EXPECT_FALSE(instrument.SetMode("regist_neu"));  // no neutron channel
}

}  // namespace

}  // namespace qarn::emulator
