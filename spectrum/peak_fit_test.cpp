#include "spectrum/peak_fit.h"

#include <gtest/gtest.h>

#include <vector>

#include "spectrum/peak_test_support.h"

namespace qarn::spectrum {
namespace {

TEST(FitPeak, GaussiansOnASlopedBackground) {
    const TestPeak peaks[] = {
        {117.3, 9.4, 800},  // Cs-137 at room temperature
        {260.8, 12.0, 400}, {200.5, 11.0, 250},   {330.2, 8.0, 60},
        {60.55, 6.2, 3000}, {400.0, 20.5, 45000},
    };
    for (const TestPeak& peak : peaks) {
        const std::vector<uint32_t> counts = PeaksOnLine(512, {peak}, 300.0, -0.4);
        const int first = static_cast<int>(peak.centre - 2 * peak.fwhm);
        const int last = static_cast<int>(peak.centre + 2 * peak.fwhm);
        const std::optional<PeakFit> fit = FitPeak(counts, first, last);
        ASSERT_TRUE(fit) << peak.centre;
        // Within a tenth of a channel (and the float's last bit).
        EXPECT_NEAR(fit->centroid, peak.centre, 0.1001) << peak.centre;
        EXPECT_NEAR(fit->fwhm, peak.fwhm, 0.1001) << peak.centre;
        EXPECT_NEAR(fit->amplitude, peak.height, 0.02 * peak.height) << peak.centre;
        EXPECT_FLOAT_EQ(fit->area, fit->amplitude * fit->fwhm);
    }
}

TEST(FitPeak, OnTheRegionFoundAtTheMarker) {
    // The region reaches only a little beyond the flanks' inflections, so the
    // fit's background line starts high on the rising flank: the top comes
    // out within a channel or so, the width narrower than it is.
    const std::vector<uint32_t> counts =
        PeaksOnLine(512, {{117.3, 9.4, 800}, {260.8, 14.0, 120}}, 300.0, -0.4);
    const struct {
        int marker;
        double centre, fwhm, within;
    } cases[] = {{112, 117.3, 9.4, 1.0},
                 {117, 117.3, 9.4, 1.0},
                 {120, 117.3, 9.4, 1.0},
                 {258, 260.8, 14.0, 1.5}};
    for (const auto& c : cases) {
        const std::optional<PeakRegion> region = FindPeakRegion(counts, c.marker);
        ASSERT_TRUE(region) << c.marker;
        EXPECT_LT(region->first, c.centre - c.fwhm / 2.335) << c.marker;
        EXPECT_GT(region->last, c.centre + c.fwhm / 2.335) << c.marker;
        const std::optional<PeakFit> fit = FitPeak(counts, region->first, region->last);
        ASSERT_TRUE(fit) << c.marker;
        EXPECT_NEAR(fit->centroid, c.centre, c.within) << c.marker;
        EXPECT_GT(fit->fwhm, 0.5 * c.fwhm) << c.marker;
        EXPECT_LT(fit->fwhm, c.fwhm) << c.marker;
    }
}

TEST(FitPeak, FailsNearEitherEndAndWithoutAPeak) {
    const std::vector<uint32_t> peak = PeaksOnLine(512, {{117.3, 9.4, 800}}, 300.0, -0.4);
    struct Case {
        const char* what;
        int first, last;
    } cases[] = {
        {"first channel 4", 4, 140},
        {"last channel within 5 of the end", 400, 508},
        {"region of 4 channels", 115, 119},
        {"reversed region", 140, 100},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(FitPeak(peak, c.first, c.last)) << c.what;
    EXPECT_TRUE(FitPeak(peak, 5, 200)) << "the widest region the rules allow";

    const std::vector<uint32_t> flat(512, 100);
    EXPECT_FALSE(FitPeak(flat, 100, 140)) << "no fall, no peak";
    const std::vector<uint32_t> empty(512, 0);
    EXPECT_FALSE(FitPeak(empty, 100, 140));
    const std::vector<uint32_t> rising = PeaksOnLine(512, {}, 10.0, 2.0);
    EXPECT_FALSE(FitPeak(rising, 100, 140));
    EXPECT_FALSE(FitPeak(std::vector<uint32_t>(8, 5), 5, 3));
}

TEST(FindPeakRegion, FailsAtOnceWithinFiveChannelsOfEitherEnd) {
    std::vector<uint32_t> counts = PeaksOnLine(512, {{8.0, 4.0, 900}, {505.0, 4.0, 900}}, 20, 0);
    for (const int marker : {-1, 0, 4, 508, 511, 512, 600})
        EXPECT_FALSE(FindPeakRegion(counts, marker)) << marker;
    EXPECT_FALSE(FindPeakRegion({}, 0));
    EXPECT_FALSE(FindPeakRegion(std::vector<uint32_t>(9, 1), 5));
}

TEST(FindPeakRegion, MarginGrowsWithTheTopsChannel) {
    // e = t / 80 + 1 below 900 channels, t / 160 + 1 from 900 on.
    for (const int channels : {512, 1024}) {
        const std::vector<uint32_t> counts = PeaksOnLine(channels, {{330.0, 16.0, 2000}}, 50, 0);
        const std::optional<PeakRegion> region = FindPeakRegion(counts, 326);
        ASSERT_TRUE(region) << channels;
        const int margin = channels < 900 ? 330 / 80 + 1 : 330 / 160 + 1;
        // The region runs as far right of the top as its start lies left of it.
        const int inflection = region->first + margin;
        EXPECT_EQ(region->last, 2 * (330 + margin) - inflection) << channels;
        EXPECT_NEAR(inflection, 330 - 16 / 2.355, 3) << channels;
    }
}

TEST(FindPeakRegion, AFlatSpectrumHasNoRisingFlank) {
    EXPECT_FALSE(FindPeakRegion(std::vector<uint32_t>(512, 0), 200));
    // A straight slope rises evenly: no inflection before the start.
    EXPECT_FALSE(FindPeakRegion(PeaksOnLine(512, {}, 10.0, 3.0), 200));
}

}  // namespace
}  // namespace qarn::spectrum
