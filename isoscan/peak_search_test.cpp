/*
 * Checks the peak search at two levels: synthetic spectra go through preparation and the whole
 * search, while hand-written filter output goes straight into the choice of candidates. The
 * spectrum tests communicate through the global module state: a test sets the detector response
 * and settings, builds counts, calls Search(), and reads the peaks back from the run arrays.
 * Settings must therefore be in place before Search(), and results needed later must be copied
 * before the next one. The candidate tests own a separate RunArrays and call SelectCandidates()
 * without a spectrum.
 */
#include "isoscan/peak_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "isoscan/calibration.h"
#include "isoscan/isoscan_test_support.h"
#include "isoscan/report.h"
#include "isoscan/run.h"
#include "isoscan/state.h"
#include "isoscan/synthetic_spectrum_test_support.h"

namespace isoscan {
namespace {

// A copy of one marked channel's results, so it stays valid when a second search overwrites the
// run arrays. Channel is the index where the marker stands; centroid is the fractional position.
struct FoundPeak {
    int32_t channel;
    int32_t marker;
    float centroid;
    float area;
    float sigma;
};

class PeakSearchTest : public IsoscanTest {
  protected:
    // The report is closed before the base class cleans up, since Search() opened it on the
    // report_ buffer.
    void TearDown() override {
        EndReport();
        IsoscanTest::TearDown();
    }

    // Runs the search on `counts` as a run does after the calibration, with a smooth efficiency
    // that falls with energy.
    void Search(const std::vector<uint32_t>& counts) {
        // The assertions require a void function, and a failure leaves only Search(), not the
        // calling test. The channel count passes through int16_t, so a spectrum may hold at most
        // 32767 channels.
        ASSERT_TRUE(PrepareSpectrum(counts.data(), nullptr, static_cast<int16_t>(counts.size())));
        Module().liveTime = 100.0f;
        RunArrays& run = Module().run;
        for (int32_t c = 0; c < Module().channelCount; ++c) {
            float energy = EnergyOfChannel(c);
            // The guard gives 0 for energies that are zero or negative, which the degenerate
            // calibrations below produce in many channels.
            run.efficiency[c] = energy > 0.0f ? 10.0f / (10.0f + energy) : 0.0f;
        }
        BeginReport(report_, 8192);
        ASSERT_TRUE(SearchPeaks(Module()));
    }

    // Any positive marker counts, so singles, neighbours and multiplet members are all returned,
    // in ascending channel order.
    static std::vector<FoundPeak> Peaks() {
        const RunArrays& run = Module().run;
        std::vector<FoundPeak> peaks;
        for (int32_t c = 0; c < Module().channelCount; ++c) {
            if (run.marker[c] > 0) {
                peaks.push_back({c, run.marker[c], run.centroid[c], run.area[c], run.sigma[c]});
            }
        }
        return peaks;
    }

    // The peaks found within `halfWidth` channels of `channel`.
    static std::vector<FoundPeak> PeaksNear(float channel, float halfWidth) {
        std::vector<FoundPeak> near;
        for (const FoundPeak& p : Peaks()) {
            // The distance is measured from the marked channel, not from the centroid, and the
            // limit is inclusive. Around 220.6 with a half width of 2, channels 219 to 222
            // qualify.
            if (std::fabs(static_cast<float>(p.channel) - channel) <= halfWidth) {
                near.push_back(p);
            }
        }
        return near;
    }
};

TEST_F(PeakSearchTest, ZerosGiveNoPeak) {
    UseCsIResponse();
    Search(std::vector<uint32_t>(512, 0));
    EXPECT_TRUE(Peaks().empty());
    // Empty channels have no variance, so a division by a zero sum would show up here as infinity
    // or NaN in the detection limit. The area may be slightly above zero, but not above one count.
    for (int32_t c = 0; c < 511; ++c) {
        EXPECT_LE(Module().run.area[c], 1.0f) << c;
        EXPECT_TRUE(std::isfinite(Module().run.detectionLimit[c])) << c;
    }
}

// The slope is in keV per channel. Each case breaks either the length or the energy scale, while
// the spectrum itself still contains a peak.
struct DegenerateCase {
    const char* name;
    int32_t channels;
    float slope;
};

class DegenerateSpectrumTest : public PeakSearchTest,
                               public ::testing::WithParamInterface<DegenerateCase> {};

// Tiny spectra and calibrations that a setup may carry unchecked end the search without a peak.
TEST_P(DegenerateSpectrumTest, SearchEndsWithoutPeak) {
    const DegenerateCase& c = GetParam();
    UseCsIResponse(c.slope);
    SyntheticSpectrum s;
    s.channels = c.channels;
    s.flat = 30.0f;
    // The position is given in channels, half the channel count, instead of through PeakAt(): with
    // a zero slope no channel corresponds to an energy. In the 512-channel cases the peak stands
    // at 256, so an empty result comes from the calibration and not from a peak at the edge.
    s.peaks = {SyntheticPeak{static_cast<float>(c.channels) / 2.0f, 5000.0f, 3.0f, 0.0f}};
    Search(PoissonCounts(s));
    EXPECT_TRUE(Peaks().empty());
}

// Negative zero compares equal to zero, but a division by it gives minus infinity. The tiny slope
// is positive and passes a test for zero, yet its square, 1e-60, underflows to zero in float.
INSTANTIATE_TEST_SUITE_P(Cases, DegenerateSpectrumTest,
                         ::testing::Values(DegenerateCase{"OneChannel", 1, 3.0f},
                                           DegenerateCase{"TwoChannels", 2, 3.0f},
                                           DegenerateCase{"FiveChannels", 5, 3.0f},
                                           DegenerateCase{"ZeroSlope", 512, 0.0f},
                                           DegenerateCase{"NegativeSlope", 512, -3.0f},
                                           DegenerateCase{"TinySlope", 512, 1e-30f},
                                           DegenerateCase{"NegativeZeroSlope", 512, -0.0f},
                                           DegenerateCase{"SmallNegativeSlope", 512, -1e-3f}),
                         [](const ::testing::TestParamInfo<DegenerateCase>& info) {
                             // The name becomes part of the test name, so it must be unique within
                             // the suite and consist of letters, digits and underscores.
                             return info.param.name;
                         });

// Cases that leave out the last two values have no tail at either energy.
struct LonePeakCase {
    const char* name;
    bool germanium;
    int32_t channels;
    float energy;
    float area;
    float tailAtEnergy1 = 0.0f;  // keV
    float tailAtEnergy2 = 0.0f;
};

class LonePeakTest : public PeakSearchTest, public ::testing::WithParamInterface<LonePeakCase> {};

TEST_P(LonePeakTest, IsFoundAloneWithItsAreaAndCentroid) {
    const LonePeakCase& c = GetParam();
    if (c.germanium) {
        UseGermaniumResponse();
    } else {
        UseCsIResponse();
    }
    UseTails(c.tailAtEnergy1, c.tailAtEnergy2);
    SyntheticSpectrum s;
    s.channels = c.channels;
    s.flat = 40.0f;
    s.peaks = {PeakAt(c.energy, c.area)};
    Search(PoissonCounts(s));
    // Thousands of channels of noise may hold a chance fluctuation elsewhere; around the peak
    // there is nothing else.
    const float width = s.peaks[0].fwhm;
    std::vector<FoundPeak> peaks = PeaksNear(s.peaks[0].channel, 3.0f * width);
    // This has to be a fatal assertion, because the next line reads the first element.
    ASSERT_EQ(peaks.size(), 1u);
    const FoundPeak& p = peaks[0];
    EXPECT_EQ(p.marker, 1);
    // The area tolerance scales with the uncertainty the search itself reports, while the centroid
    // must agree within a fixed tenth of a channel, whatever the detector's width.
    EXPECT_NEAR(p.area, c.area, 3.0f * p.sigma);
    EXPECT_NEAR(p.centroid, s.peaks[0].channel, 0.1f);
    EXPECT_GT(Module().run.fittedWidth[p.channel], 0.0f);  // the fit was taken
    EXPECT_GT(Module().run.detectionLimit[p.channel], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Detectors, LonePeakTest,
    ::testing::Values(LonePeakCase{"CsI_Cs137", false, 512, 661.66f, 100000.0f},
                      LonePeakCase{"CsI_Am241", false, 512, 59.54f, 50000.0f},
                      LonePeakCase{"CsI_Cs137_Tailed", false, 512, 661.66f, 300000.0f, 6.0f, 20.0f},
                      LonePeakCase{"Germanium_Cs137", true, 4096, 661.66f, 20000.0f},
                      LonePeakCase{"Germanium_Co57", true, 4096, 122.06f, 20000.0f},
                      LonePeakCase{"Germanium_Cs137_Tailed", true, 4096, 661.66f, 20000.0f, 0.3f,
                                   1.0f}),
    [](const ::testing::TestParamInfo<LonePeakCase>& info) { return info.param.name; });

// Candidates are chosen on the filter output alone; these tests give it directly.
class CandidateTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp() keeps the test body from running, so no test writes into arrays
    // that were not allocated.
    void SetUp() override { ASSERT_TRUE(run_.Allocate(64)); }
    void SetCandidate(int32_t channel, float area, float sigma, float uncertainty) {
        run_.area[channel] = area;
        run_.sigma[channel] = sigma;
        // The centroid equals the channel number, which makes the distance between two candidates
        // exactly their channel difference.
        run_.centroid[channel] = static_cast<float>(channel);
        run_.positionUncertainty[channel] = uncertainty;
    }
    RunArrays run_;
};

// Both candidates get area 100, so the smaller sigma alone decides which is more precise; kept is
// the channel expected to survive.
struct CloseCase {
    const char* name;
    float sigmaFirst;
    float sigmaSecond;
    int32_t kept;
};

class CloseCandidatesTest : public CandidateTest,
                            public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseCandidatesTest, KeepTheMorePreciseOne) {
    const CloseCase& c = GetParam();
    for (int32_t ch = 0; ch < 64; ++ch) {
        run_.sigma[ch] = 1.0f;
    }
    // Maxima at 20 and 23, less than twice their position uncertainty apart; 40 lies far off.
    SetCandidate(20, 100.0f, c.sigmaFirst, 2.0f);
    // The two channels between the maxima are a shallow valley. They are far above the threshold
    // at 80 standard deviations, but neither is a local maximum, so they cannot become candidates.
    run_.area[21] = run_.area[22] = 80.0f;
    SetCandidate(23, 100.0f, c.sigmaSecond, 2.0f);
    SetCandidate(40, 100.0f, 1.0f, 2.0f);
    // The maxima lie 3 channels apart, below 2 x 2 = 4, so one must go. With sigmas 2 and 5 they
    // reach 50 and 20 standard deviations; both pass 3.1, and it is the closeness, not the
    // threshold, that removes the loser.
    SelectCandidates(run_, 5, 60, 3.1f);
    EXPECT_EQ(run_.marker[c.kept], 1);
    EXPECT_EQ(run_.marker[c.kept == 20 ? 23 : 20], 0);
    EXPECT_EQ(run_.marker[40], 1);
}

INSTANTIATE_TEST_SUITE_P(Pairs, CloseCandidatesTest,
                         ::testing::Values(CloseCase{"FirstMorePrecise", 2.0f, 5.0f, 20},
                                           CloseCase{"SecondMorePrecise", 5.0f, 2.0f, 23},
                                           CloseCase{"TieKeepsTheEarlier", 3.0f, 3.0f, 20}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return info.param.name;
                         });

TEST_F(CandidateTest, CandidatesFarEnoughApartBothStay) {
    SetCandidate(20, 100.0f, 2.0f, 2.0f);
    // Five channels exceed the limit of 2 x 2 = 4, so the less precise candidate survives too.
    SetCandidate(25, 100.0f, 5.0f, 2.0f);
    SelectCandidates(run_, 5, 60, 3.1f);
    EXPECT_EQ(run_.marker[20], 1);
    EXPECT_EQ(run_.marker[25], 1);
}

TEST_F(CandidateTest, WeakCandidatesAreTakenOnlyWhenNothingIsPrecise) {
    SetCandidate(20, 30.0f, 10.0f, 1.0f);  // 3 standard deviations: below 3.1, above 0.75 x 3.1
    // Nothing passes 3.1, so the threshold falls to 0.75 x 3.1 = 2.325, which 30 / 10 = 3 exceeds.
    SelectCandidates(run_, 5, 60, 3.1f);
    EXPECT_EQ(run_.marker[20], 1);
    // The new candidate has a relative error of 0.01, below 0.5 / 3.1 = 0.16, so the full
    // threshold applies again. Channel 20 then fails at 3 standard deviations, and its marker from
    // the first call must be cleared.
    SetCandidate(40, 1000.0f, 10.0f, 1.0f);
    SelectCandidates(run_, 5, 60, 3.1f);
    EXPECT_EQ(run_.marker[20], 0);
    EXPECT_EQ(run_.marker[40], 1);
}

TEST_F(PeakSearchTest, WeakSpectrumFallsBackToTheLowerThreshold) {
    UseCsIResponse();
    SyntheticSpectrum s;
    s.flat = 100.0f;
    s.peaks = {PeakAt(661.66f, 250.0f)};  // about 2.6 standard deviations in the filter
    // Rounded counts are used instead of Poisson ones because a fluctuation of one standard
    // deviation could carry so weak a peak across either threshold.
    Search(RoundedCounts(s));
    EXPECT_EQ(PeaksNear(s.peaks[0].channel, 2.0f).size(), 1u);
    // Beside a strong peak the weak one stays below the threshold.
    s.peaks.push_back(PeakAt(300.0f, 30000.0f));
    Search(RoundedCounts(s));
    EXPECT_TRUE(PeaksNear(s.peaks[0].channel, 2.0f).empty());
    EXPECT_EQ(PeaksNear(s.peaks[1].channel, 2.0f).size(), 1u);
}

TEST_F(PeakSearchTest, NothingIsSearchedNearTheUpperEnd) {
    UseCsIResponse();
    SyntheticSpectrum s;
    s.flat = 40.0f;
    // 1509 keV lies in the last 1/32 of the range, 1350 and 1410 keV within two widths of it.
    s.peaks = {PeakAt(1200.0f, 20000.0f), PeakAt(1350.0f, 20000.0f), PeakAt(1410.0f, 20000.0f),
               PeakAt(1509.0f, 20000.0f)};
    Search(PoissonCounts(s));
    const int32_t lastChannel = 511;
    // Adding 16 rounds the 32nd part to the nearest integer: 511 + 16 = 527, divided by 32 gives
    // 16, so the range ends at channel 495, or 1485 keV at 3 keV per channel.
    const int32_t rangeEnd = lastChannel - (lastChannel + 16) / 32;
    // Fwhm() gives keV, and the division by the slope of 3 keV per channel turns the two widths
    // into channels.
    const float twoWidths = 2.0f * Fwhm(EnergyOfChannel(rangeEnd)) / 3.0f;
    std::vector<FoundPeak> peaks = Peaks();
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].centroid, s.peaks[0].channel, 2.0f);
    EXPECT_LT(static_cast<float>(peaks[0].channel), static_cast<float>(rangeEnd) - twoWidths);
}

// A single peak whose continuum window on the low side reaches the flank of a strong
// neighbour, as Ir-192's 604 keV line beside its 468 keV line: the flank is no continuum.
TEST_F(PeakSearchTest, ContinuumOnANeighboursFlankIsLeftOut) {
    UseCsIResponse(5.6f);
    // The factory setup's widths: the strong peak marks neighbours up to 23 channels away.
    Module().settings.fwhm1 = 21.2f;
    Module().settings.fwhm2 = 70.0f;
    SyntheticSpectrum s;
    s.flat = 20.0f;
    // At 5.6 keV per channel the lines are 136 / 5.6 = 24.3 channels apart. That is just beyond
    // the 23-channel reach of the strong peak, so the weak one stays a single peak although its
    // continuum window touches the flank.
    s.peaks = {PeakAt(468.0f, 8000.0f), PeakAt(604.0f, 2000.0f)};
    Search(RoundedCounts(s));
    std::vector<FoundPeak> lone = PeaksNear(s.peaks[1].channel, 2.0f);
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0].marker, 1);  // tested as a single peak
    EXPECT_NEAR(lone[0].area, 2000.0f, 3.0f * lone[0].sigma);
}

// The discriminator leaves the lowest channels empty; a peak just above it, as the 66 keV
// x-ray group of Ir-192, keeps its area, width and position.
TEST_F(PeakSearchTest, PeakNextToTheCutOffKeepsItsShape) {
    UseCsIResponse(5.6f);
    Module().settings.fwhm1 = 21.2f;
    Module().settings.fwhm2 = 70.0f;
    Module().calibration.offset = 4.0f;  // as the instrument: 30 keV lies in channel 4
    SyntheticSpectrum s;
    s.continuum = 1500.0f;
    s.continuumDecay = 40.0f;
    s.peaks = {PeakAt(66.0f, 5000.0f), PeakAt(310.0f, 30000.0f)};
    std::vector<uint32_t> counts = RoundedCounts(s);
    // The channels are emptied after the spectrum is built, which leaves a sharp step between
    // channels 4 and 5. With energy as 4 + 5.6 x channel, the 66 keV peak lies near channel 11,
    // only six channels above the first filled one.
    std::fill(counts.begin(), counts.begin() + 5, 0u);  // below 30 keV
    Search(counts);
    std::vector<FoundPeak> low = PeaksNear(s.peaks[0].channel, 2.0f);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_NEAR(low[0].area, 5000.0f, 3.0f * low[0].sigma);
    EXPECT_NEAR(low[0].centroid, s.peaks[0].channel, 0.5f);
    // Both widths are in channels. A continuum estimate that took in the empty channels would
    // distort the fitted shape, which this 20 percent limit would reveal.
    EXPECT_NEAR(Module().run.fittedWidth[low[0].channel], s.peaks[0].fwhm, 0.2f * s.peaks[0].fwhm);
}

TEST_F(PeakSearchTest, DoubletIsMarkedAsMultiplet) {
    UseGermaniumResponse();
    SyntheticSpectrum s;
    s.channels = 4096;
    s.flat = 50.0f;
    const float width = Fwhm(661.0f);
    // The second peak stands 1.3 widths above the first, close enough to overlap but still with
    // two maxima. The window below is centred halfway, at 0.65 widths.
    s.peaks = {PeakAt(661.0f, 20000.0f), PeakAt(661.0f + 1.3f * width, 20000.0f)};
    Search(PoissonCounts(s));
    std::vector<FoundPeak> near = PeaksNear(ChannelAt(661.0f + 0.65f * width), 6.0f);
    ASSERT_EQ(near.size(), 2u);
    for (const FoundPeak& p : near) {
        EXPECT_EQ(p.marker, 3) << p.channel;
    }
}

class BackscatterTest : public PeakSearchTest, public ::testing::WithParamInterface<int32_t> {};

// A photon of 661.66 keV scattered straight back keeps 661.66 / (1 + 2 x 661.66 / 511), about 184
// keV. Detector type 0 is the control: the feature must be found there, otherwise its absence for
// type 1 would prove nothing.
TEST_P(BackscatterTest, FeatureBelowAStrongPeakGoesForDetectorsAboveTypeZero) {
    const int32_t detectorType = GetParam();
    UseCsIResponse(3.0f, detectorType);
    SyntheticSpectrum s;
    s.flat = 50.0f;
    s.continuum = 2000.0f;
    s.continuumDecay = 80.0f;
    // Cs-137 and its backscatter peak at 184 keV, broader than a photopeak there.
    SyntheticPeak backscatter = PeakAt(184.0f, 8000.0f);
    backscatter.fwhm *= 1.8f;
    s.peaks = {PeakAt(661.66f, 100000.0f), backscatter};
    Search(PoissonCounts(s));
    EXPECT_EQ(PeaksNear(s.peaks[0].channel, 2.0f).size(), 1u);
    // The broadened feature has a less certain maximum, so it gets a window of 4 channels where
    // the photopeak gets 2.
    std::size_t atBackscatter = PeaksNear(backscatter.channel, 4.0f).size();
    EXPECT_EQ(atBackscatter, detectorType == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(DetectorTypes, BackscatterTest, ::testing::Values(0, 1));

class ComptonEdgeTest : public PeakSearchTest, public ::testing::WithParamInterface<int32_t> {};

// The edge is the photopeak energy less the backscatter energy, 661.66 - 184.3 = 477.3 keV. As in
// the backscatter test, type 0 must keep the feature to show that the search can see it at all.
TEST_P(ComptonEdgeTest, FeatureAtTheComptonEdgeGoesForDetectorsAboveTypeZero) {
    const int32_t detectorType = GetParam();
    UseCsIResponse(3.0f, detectorType);
    SyntheticSpectrum s;
    s.flat = 50.0f;
    // Cs-137 and a broad hump at its Compton edge, 477 keV.
    SyntheticPeak edge = PeakAt(477.3f, 15000.0f);
    edge.fwhm *= 1.8f;
    s.peaks = {PeakAt(661.66f, 100000.0f), edge};
    Search(PoissonCounts(s));
    EXPECT_EQ(PeaksNear(s.peaks[0].channel, 2.0f).size(), 1u);
    EXPECT_EQ(PeaksNear(edge.channel, 4.0f).size(), detectorType == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(DetectorTypes, ComptonEdgeTest, ::testing::Values(0, 3));

TEST_F(PeakSearchTest, PositionUncertaintyGrowsWithTheTemperatureVariation) {
    UseCsIResponse();
    SyntheticSpectrum s;
    s.flat = 40.0f;
    s.peaks = {PeakAt(661.66f, 50000.0f)};
    // Both searches use the same counts, so the peak stays in the same channel and only the
    // temperature setting can change the uncertainty.
    std::vector<uint32_t> counts = PoissonCounts(s);
    Module().settings.temperatureVariation = 0.0f;
    Search(counts);
    ASSERT_EQ(Peaks().size(), 1u);
    const FoundPeak steady = Peaks()[0];
    // The uncertainty is not part of FoundPeak and must be read now, before the second search
    // overwrites the array.
    const float steadyUncertainty = Module().run.positionUncertainty[steady.channel];
    Module().settings.temperatureVariation = 4.0f;
    Search(counts);
    // The temperature term is added directly, not in quadrature, so the plain difference isolates
    // it. With the centroid near channel 220.6 it is 0.0005 x 4 x 220.6, about 0.44 channels.
    EXPECT_NEAR(Module().run.positionUncertainty[steady.channel] - steadyUncertainty,
                0.0005f * 4.0f * steady.centroid, 1e-3f);
}

}  // namespace
}  // namespace isoscan
