/*
 * Checks the region mask and the baseline on CsI spectra with simple, known continua. The tests
 * set markers by hand instead of running the search, then call ComputeRegionMask and, where the
 * continuum is tested, ComputeBaseline after it, because the baseline bridges just the masked
 * channels.
 */
#include "isoscan/peak_regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "isoscan/calibration.h"
#include "isoscan/isoscan_test_support.h"
#include "isoscan/run.h"
#include "isoscan/state.h"
#include "isoscan/synthetic_spectrum_test_support.h"

namespace isoscan {
namespace {

class PeakRegionsTest : public IsoscanTest {
  protected:
    void SetUp() override {
        IsoscanTest::SetUp();
        UseCsIResponse();
    }
    void Prepare(const std::vector<uint32_t>& counts) {
        // No background spectrum is passed, so the expected baselines contain counts alone.
        ASSERT_TRUE(PrepareSpectrum(counts.data(), nullptr, static_cast<int16_t>(counts.size())));
    }
};

TEST_F(PeakRegionsTest, RegionCoversOneAndAHalfWidthsEachSideWithoutTail) {
    Prepare(std::vector<uint32_t>(512, 10));
    Module().run.marker[200] = 1;
    ComputeRegionMask();
    // A width of 10 would give 16, hence channels 184 to 216. The equal sides hold for detector
    // types other than 1, which reaches 2.2 widths down.
    const int32_t extent = static_cast<int32_t>(1.5f * WidthInChannels(200.0f) + 1.0f);
    for (int32_t c = 0; c < 512; ++c) {
        EXPECT_EQ(Module().run.region[c], std::abs(c - 200) <= extent ? 1 : 0) << c;
    }
}

TEST_F(PeakRegionsTest, TailWidensTheRegionBelowThePeak) {
    UseTails(6.0f, 20.0f);
    Prepare(std::vector<uint32_t>(512, 10));
    Module().run.marker[200] = 1;
    ComputeRegionMask();
    const int32_t extent = static_cast<int32_t>(1.5f * WidthInChannels(200.0f) + 1.0f);
    // The upper edge must not move with the tail; the region grows downward alone.
    EXPECT_EQ(Module().run.region[200 + extent], 1);
    EXPECT_EQ(Module().run.region[200 + extent + 1], 0);
    EXPECT_EQ(Module().run.region[200 - extent - 1], 1);
}

TEST_F(PeakRegionsTest, BaselineFollowsTheSmoothedSpectrumOutsideAndIsFlatAcrossAnEmptyRegion) {
    // A gentle ramp below channel 150, flat from there on; a region without a peak at 300.
    std::vector<uint32_t> counts(512, 40);
    for (int32_t c = 0; c < 150; ++c) {
        // The ramp falls from 340 to 42 at channel 149 and so meets the flat 40 without a jump.
        counts[c] = static_cast<uint32_t>(340 - 2 * c);
    }
    Prepare(counts);
    Module().run.marker[300] = 1;
    ComputeRegionMask();
    ComputeBaseline();
    const RunArrays& run = Module().run;
    ASSERT_EQ(run.region[300], 1);
    for (int32_t c = 1; c < 511; ++c) {
        // Both checks keep away from the kink at 150, and the lower one also from the start of the
        // spectrum, where the averaging window does not fit.
        if (c > 20 && c < 130) {
            // The mean over the channels within a quarter width either side.
            float half = Fwhm(EnergyOfChannel(c)) / 12.0f;
            auto from = static_cast<int32_t>(static_cast<float>(c) - half);
            auto to = static_cast<int32_t>(static_cast<float>(c) + half);
            float sum = 0.0f;
            for (int32_t k = from; k <= to; ++k) {
                sum += static_cast<float>(counts[k]);
            }
            EXPECT_FLOAT_EQ(run.baseline[c], sum / static_cast<float>(to - from + 1)) << c;
        }
        if (c > 170) {
            EXPECT_FLOAT_EQ(run.baseline[c], 40.0f) << c;
        }
        EXPECT_EQ(run.model[c], run.baseline[c]) << c;
    }
}

TEST_F(PeakRegionsTest, BaselineRunsUnderAPeakBetweenEqualSides) {
    SyntheticSpectrum s;
    s.flat = 40.0f;
    s.peaks = {PeakAt(900.0f, 20000.0f)};
    Prepare(RoundedCounts(s));
    const auto peak = static_cast<int32_t>(std::lround(s.peaks[0].channel));
    Module().run.marker[peak] = 1;
    ComputeRegionMask();
    ComputeBaseline();
    const RunArrays& run = Module().run;
    // The peak's wings reach a little beyond its region, so the bridge rises by a count or two.
    for (int32_t c = peak - 30; c <= peak + 30; ++c) {
        EXPECT_GE(run.baseline[c], 40.0f) << c;
        EXPECT_LE(run.baseline[c], 43.0f) << c;
    }
    // Confirms that a real peak stood above the low baseline; a flat spectrum would pass the
    // bounds above as well.
    EXPECT_GT(run.counts[peak], 500.0f);
}

}  // namespace
}  // namespace isoscan
