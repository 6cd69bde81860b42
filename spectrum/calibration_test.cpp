/*
 * Checks the choice of an energy scale from the temperature table, the conversions made with it
 * and the rebinning of counts. The table tests share a ramp whose values grow evenly with the band
 * number, so expected results can be worked out by hand and K1 tells which band was used. Entries
 * filled with not-a-number stand for bands the instrument never wrote. The rebinning tests use
 * small spectra with traced counts, then extreme coefficients.
 */
#include "spectrum/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace qarn::spectrum {
namespace {

// Entry 14, for example, stands for 20 degrees and has A = 140, B = 3.14, dFWHM = 7, K1 = 114 and
// K2 = 1014.
link::TemperatureTable RampTable() {
    link::TemperatureTable table{};
    for (int j = 0; j < 20; ++j) {
        auto& entry = table[static_cast<size_t>(j)];
        entry.temperature = static_cast<int8_t>(4 * j - 36);
        entry.a = 10.0 * j;
        entry.b = 3.0 + 0.01 * j;
        entry.dFwhm = 0.5 * j;
        entry.k1 = 100.0 + j;
        entry.k2 = 1000.0 + j;
    }
    return table;
}

TEST(SelectCalibration, InterpolatesBetweenBandsAndKeepsTheBandsCoefficients) {
    const link::TemperatureTable table = RampTable();
    struct Case {
        int temperature;
        double a, b, dFwhm;
        int kBand;
    };
    // At 21 degrees the value lies a quarter of the way from band 14 to 15, hence the weights 3
    // and 1. At 40 and 60 degrees band 19 has no successor and is used unchanged.
    const Case cases[] = {
        {21, (140.0 * 3 + 150.0) / 4, (3.14 * 3 + 3.15) / 4, (7.0 * 3 + 7.5) / 4, 14},
        {20, 140.0, 3.14, 7.0, 14},
        {24, 150.0, 3.15, 7.5, 15},
        {40, 190.0, 3.19, 9.5, 19},
        {60, 190.0, 3.19, 9.5, 19},
        // Below the first band: extrapolated from entries 0 and 1.
        {-40, -10.0, 2.99, -0.5, 0},
    };
    for (const Case& c : cases) {
        const EnergyCalibration calibration = SelectCalibration(table, c.temperature);
        EXPECT_NEAR(calibration.a, c.a, 1e-12) << c.temperature;
        EXPECT_NEAR(calibration.b, c.b, 1e-12) << c.temperature;
        EXPECT_NEAR(calibration.dFwhm, c.dFwhm, 1e-12) << c.temperature;
        // K1 and K2 must be exactly those of the band, with no share of the next entry.
        EXPECT_EQ(calibration.k1, 100.0 + c.kBand) << c.temperature;
        EXPECT_EQ(calibration.k2, 1000.0 + c.kBand) << c.temperature;
    }
}

TEST(SelectCalibration, AcrossBandEdges) {
    const link::TemperatureTable table = RampTable();
    // Band j stands for 4 * j - 36 degrees; A of entry j is 10 * j.
    const std::pair<int, double> cases[] = {
        {-36, 0.0}, {-33, 7.5},  {-32, 10.0}, {-1, 87.5},  {0, 90.0},   {1, 92.5},   {3, 97.5},
        {4, 100.0}, {19, 137.5}, {23, 147.5}, {36, 180.0}, {39, 187.5}, {41, 190.0}, {-45, -22.5},
    };
    // On this ramp A is 2.5 * (temperature + 36) up to 40 degrees: -33 gives 7.5 and -45 gives
    // -22.5. Above that it stays at the 190 of the last band, as 41 shows.
    for (const auto& [temperature, a] : cases)
        EXPECT_NEAR(SelectCalibration(table, temperature).a, a, 1e-12) << temperature;
}

TEST(SelectCalibration, EntriesNeverWrittenTakeNoPart) {
    // Erased memory reads as all ones: coefficients that are no numbers.
    const double erased = std::numeric_limits<double>::quiet_NaN();
    link::TemperatureTable table = RampTable();
    // The gap of three bands gives a case on either side of its middle and one exactly in it;
    // bands 0 and 1 leave only warmer neighbours to fall back on.
    for (const size_t missing : {15u, 16u, 17u, 0u, 1u}) {
        table[missing].a = erased;
        table[missing].b = erased;
        table[missing].dFwhm = erased;
        table[missing].k1 = erased;
    }
    struct Case {
        int temperature;
        double a;  // of the entry or entries taken
        double k1;
    } cases[] = {
        {21, 140.0, 114.0},  // next band missing: band 14 as it is
        {25, 140.0, 114.0},  // band 15 missing: the nearest present, 14
        {29, 140.0, 114.0},  // band 16 missing: 14 and 18 lie as near, the colder wins
        {34, 180.0, 118.0},  // band 17: 18 is nearer
        {37, 182.5, 118.0},  // 18 and 19 present: interpolated
        {-36, 20.0, 102.0},  // bands 0 and 1 missing: 2
    };
    for (const Case& c : cases) {
        const EnergyCalibration calibration = SelectCalibration(table, c.temperature);
        EXPECT_NEAR(calibration.a, c.a, 1e-12) << c.temperature;
        EXPECT_TRUE(std::isfinite(calibration.b)) << c.temperature;
        // K1 is 100 plus the band number, so 114 proves that band 14 was taken even where A alone
        // could come from a mixture.
        EXPECT_EQ(calibration.k1, c.k1) << c.temperature;
    }
    link::TemperatureTable none{};
    for (link::TableEntry& entry : none)
        entry.a = entry.b = entry.dFwhm = entry.k1 = entry.k2 = erased;
    // With no usable entry at all, B stays 0, and so no channel can be given for an energy.
    const EnergyCalibration nothing = SelectCalibration(none, 20);
    EXPECT_EQ(nothing.a, 0);
    EXPECT_EQ(nothing.b, 0);
    EXPECT_EQ(nothing.k1, 0);
    EXPECT_FALSE(nothing.ChannelOf(662));
}

TEST(EnergyCalibration, ChannelOfAnEnergyNeedsASlope) {
    EnergyCalibration calibration;
    calibration.a = 2;
    calibration.b = 3;
    EXPECT_EQ(calibration.EnergyOf(10), 32);
    EXPECT_EQ(calibration.ChannelOf(32), 10);
    calibration.b = 0;
    EXPECT_FALSE(calibration.ChannelOf(32));
}

TEST(EnergyCalibration, TheIdentificationLibrarysTwoPointRecord) {
    EnergyCalibration calibration;
    calibration.a = 8.0;
    calibration.b = 3.2;
    const ::CalibrationRecord record = IdentificationCalibration(calibration);
    EXPECT_EQ(record.kind, 2);
    EXPECT_EQ(record.status, 1);
    EXPECT_FLOAT_EQ(record.channel1, 437.5f);  // (1408 - 8) / 3.2
    EXPECT_FLOAT_EQ(record.energy1, 1408.0f);
    EXPECT_FLOAT_EQ(record.channel2, 105.0875f);
    EXPECT_FLOAT_EQ(record.energy2, 344.28f);
    // The library's record has room for more than two points; what is not set must stay zero.
    EXPECT_EQ(record.channel3, 0.0f);
    EXPECT_EQ(record.slope, 0.0f);
    // Without a slope both channels fall back to 0 instead of becoming infinite.
    calibration.b = 0;
    EXPECT_EQ(IdentificationCalibration(calibration).channel1, 0.0f);
    EXPECT_EQ(IdentificationCalibration(calibration).channel2, 0.0f);
}

TEST(EnergyCalibration, PeakWidthAddsTheCorrectionAsAFloat) {
    EnergyCalibration calibration;
    calibration.dFwhm = 0.1;
    // The float nearest to 0.1 differs from the double, so the exact comparison fails if the
    // narrowing is dropped.
    EXPECT_EQ(PeakWidthAt(40.0, calibration), static_cast<double>(0.1f) + 40.0);
}

TEST(ScaleSpectrum, ZeroCoefficientsChangeNothing) {
    std::vector<uint32_t> counts{5, 6, 7, 8, 9};
    uint16_t background = 3;
    ScaleSpectrum(counts, 0, 0, &background);
    EXPECT_EQ(counts, (std::vector<uint32_t>{5, 6, 7, 8, 9}));
    EXPECT_EQ(background, 3);
}

TEST(ScaleSpectrum, MovesCountsAcrossTheNewBoundaries) {
    // x(i) = i - 1/i: 1.5, 2.67, 3.75, 4.8, 5.83, 6.86; the carries are
    // 0.75 * 40 = 30, 0.8 * 51 = 40, 0.83 * 61 = 50 and 0.86 * 71 = 60.
    std::vector<uint32_t> counts{10, 20, 30, 40, 51, 61, 71, 80};
    uint16_t background = 3;
    ScaleSpectrum(counts, 1.0, 0.0, &background);
    // New channel 3 gets 30 + 30 = 60, channel 4 gets 40 - 30 + 40 = 50, and the last one 71 - 60
    // = 11. Channels 1 and 2 have lower edges of 0 and 1.5, below 2, and stay empty, as does
    // channel 0.
    EXPECT_EQ(counts, (std::vector<uint32_t>{0, 0, 0, 60, 50, 61, 71, 11}));
    EXPECT_EQ(background, 4);  // the first new channel whose lower boundary reaches 3
}

TEST(ScaleSpectrum, CoefficientsThatReachPastTheEndReadNothingBeyondIt) {
    std::vector<uint32_t> counts(512, 100);
    // The first boundary is 2 + 2500 + 22500 = 25002, far past the 512 channels, so the reads
    // there must give 0.
    ScaleSpectrum(counts, -5000.0, -90000.0);
    EXPECT_EQ(counts.size(), 512u);
    // Every count comes from inside the spectrum.
    EXPECT_LE(std::accumulate(counts.begin(), counts.end(), uint64_t{0}), 512u * 100u * 2);
    // The boundaries are around -1e299 and beyond, and must be limited before they are turned into
    // integers.
    ScaleSpectrum(counts, 1e300, 1e300);  // absurd, but no overflow
    std::vector<uint32_t> kept(512, 7);
    // One coefficient that is no number is enough to leave the counts alone, even though the other
    // is usable.
    ScaleSpectrum(kept, std::numeric_limits<double>::quiet_NaN(), 1.0);
    EXPECT_EQ(kept, std::vector<uint32_t>(512, 7));
}

}  // namespace
}  // namespace qarn::spectrum
