/*
 * Checks the single-peak fit on noise-free synthetic CsI peaks whose area, position, width and
 * tail are known. Prepare lays down one peak, a flat baseline and start values that are a little
 * off; FitPeak then runs at that channel and the run arrays are compared with the truth. Two tests
 * cover an accepted fit, without and with a tail, and two cover a peak whose search values have to
 * survive.
 */
#include "isoscan/peak_fit.h"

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

constexpr float kFlat = 50.0f;
constexpr float kArea = 20000.0f;

// One peak of the CsI detector at 662 keV on a flat continuum, noise-free, with the search's
// start values set a little off.
class PeakFitTest : public IsoscanTest {
  protected:
    void SetUp() override {
        IsoscanTest::SetUp();
        UseCsIResponse();
        // A failed allocation ends the set-up as a fatal failure, so no test body calls FitPeak
        // with empty profiles.
        ASSERT_TRUE(scratch_.Obtain());
    }

    void Prepare(const SyntheticPeak& peak) {
        SyntheticSpectrum s;
        s.flat = kFlat;
        s.peaks = {peak};
        std::vector<uint32_t> counts = RoundedCounts(s);
        ASSERT_TRUE(PrepareSpectrum(counts.data(), nullptr, 512));
        RunArrays& run = Module().run;
        // The baseline is written directly instead of through ComputeBaseline, so a failure here
        // points at the fit and not at the continuum.
        std::fill(run.baseline.begin(), run.baseline.end(), kFlat);
        channel_ = static_cast<int32_t>(std::lround(peak.channel));
        run.marker[channel_] = 1;
        run.area[channel_] = 0.8f * kArea;
        run.centroid[channel_] = static_cast<float>(channel_) + 0.3f;
        // 123 and 2.5 are recognisable start values: finding them again after FitPeak shows that
        // the fit was not accepted.
        run.sigma[channel_] = 123.0f;
        run.positionUncertainty[channel_] = 2.5f;
    }

    PeakFitScratch scratch_;
    int32_t channel_ = 0;
};

TEST_F(PeakFitTest, PeakWithoutTailFitsWithTheTailHeldAtZero) {
    SyntheticPeak peak = PeakAt(661.66f, kArea);
    ASSERT_EQ(peak.tail, 0.0f);
    Prepare(peak);
    FitPeak(channel_, scratch_);
    const RunArrays& run = Module().run;
    EXPECT_EQ(run.fittedTail[channel_], 0.0f);
    EXPECT_NEAR(run.fittedWidth[channel_], peak.fwhm, 0.03f * peak.fwhm);
    // One percent is 200 counts, while the start value of 16000 is 4000 off, so an unchanged area
    // cannot pass.
    EXPECT_NEAR(run.area[channel_], kArea, 0.01f * kArea);
    EXPECT_NEAR(run.centroid[channel_], peak.channel, 0.05f);
    EXPECT_GT(run.sigma[channel_], 0.0f);
    EXPECT_NE(run.sigma[channel_], 123.0f);
    EXPECT_NE(run.positionUncertainty[channel_], 2.5f);
    // The model of the window is baseline plus the fitted peak.
    EXPECT_NEAR(run.model[channel_], run.counts[channel_], 0.02f * run.counts[channel_]);
}

TEST_F(PeakFitTest, TailedPeakFitsItsTail) {
    UseTails(6.0f, 20.0f);
    SyntheticPeak peak = PeakAt(661.66f, kArea);
    ASSERT_GT(peak.tail, 1.0f);
    Prepare(peak);
    FitPeak(channel_, scratch_);
    const RunArrays& run = Module().run;
    // The tail is held to loose bounds, 0.3 to 4 times the true one, while the area must come
    // within 5 %, or 1000 counts.
    EXPECT_GE(run.fittedTail[channel_], 0.3f * peak.tail);
    EXPECT_LE(run.fittedTail[channel_], 4.0f * peak.tail);
    EXPECT_GT(run.fittedWidth[channel_], 0.0f);
    EXPECT_NEAR(run.area[channel_], kArea, 0.05f * kArea);
}

TEST_F(PeakFitTest, RunawayWidthIsDiscardedAndTheSearchValuesStay) {
    SyntheticPeak peak = PeakAt(661.66f, kArea);
    peak.fwhm *= 5.0f;  // far broader than the detector makes it
    Prepare(peak);
    FitPeak(channel_, scratch_);
    const RunArrays& run = Module().run;
    // A fitted width of 0 stands for no accepted fit; PeakSearch::TestSinglePeak relies on it when
    // it decides whether a weak peak may stay.
    EXPECT_EQ(run.fittedWidth[channel_], 0.0f);
    EXPECT_EQ(run.fittedTail[channel_], 0.0f);
    EXPECT_EQ(run.area[channel_], 0.8f * kArea);
    EXPECT_EQ(run.centroid[channel_], static_cast<float>(channel_) + 0.3f);
    EXPECT_EQ(run.sigma[channel_], 123.0f);
    EXPECT_EQ(run.positionUncertainty[channel_], 2.5f);
}

TEST_F(PeakFitTest, NoAreaLeavesThePeakAlone) {
    Prepare(PeakAt(661.66f, kArea));
    Module().run.area[channel_] = 0.0f;
    FitPeak(channel_, scratch_);
    EXPECT_EQ(Module().run.fittedWidth[channel_], 0.0f);
    EXPECT_EQ(Module().run.area[channel_], 0.0f);
    // A fit of this window would leave about the baseline of 50 in the model, so 0 shows that none
    // was made.
    EXPECT_EQ(Module().run.model[channel_], 0.0f);
}

}  // namespace
}  // namespace isoscan
