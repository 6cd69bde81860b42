/*
 * Runs AutoCalibrate on synthetic spectra and checks what it writes to a table entry. The first
 * test repeats the calculation from the peak fits and then undoes it with RestoreEntry. The second
 * feeds it settings and records it must refuse, and checks that a refusal leaves the entry's scale
 * and width correction alone. The last one fixes the wording of the result for both sources.
 */
#include "spectrum/auto_calibration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "spectrum/peak_fit.h"
#include "spectrum/peak_test_support.h"

namespace qarn::spectrum {
namespace {

SpectrumRecord TwoPeaks() {
    return CaesiumAndPotassium();
}

link::SettingsRecord Settings() {
    link::SettingsRecord settings{};
    UseCaesiumAndPotassium(settings);
    return settings;
}

// Each field has a value of its own, so a field that is overwritten, swapped or wrongly restored
// shows up in the comparisons.
link::TableEntry Entry() {
    link::TableEntry entry{};
    entry.temperature = 20;
    entry.a = 1.0;
    entry.b = 5.0;
    entry.dFwhm = 2.0;
    entry.k1 = 3.0;
    entry.k2 = 4.0;
    return entry;
}

TEST(AutoCalibrate, TwoPeaksGiveTheScaleAndTheWidthCorrection) {
    const SpectrumRecord record = TwoPeaks();
    const link::SettingsRecord settings = Settings();
    link::TableEntry entry = Entry();
    const std::optional<SavedEntry> saved = AutoCalibrate(record, entry, settings);
    ASSERT_TRUE(saved);
    // The returned copy must hold the values from before the calibration, since it is what a
    // cancel puts back.
    EXPECT_EQ(saved->temperature, 20);
    EXPECT_EQ(saved->a, 1.0);
    EXPECT_EQ(saved->b, 5.0);
    EXPECT_EQ(saved->dFwhm, 2.0);

    // The same fits the calibration makes, by the formulas in their precision.
    const auto counts = record.Counts().first(511);
    // The channel limits are the two regions of the settings; the fits must match those of the
    // calibration for the exact comparisons below to hold.
    const PeakFit p1 = *FitPeak(counts, 95, 140);
    const PeakFit p2 = *FitPeak(counts, 225, 290);
    EXPECT_NEAR(p1.centroid, 117.3, 0.1);
    EXPECT_NEAR(p2.centroid, 260.8, 0.1);
    // The slope is the energy distance over the centroid distance, about 799.17 / 143.5 = 5.569
    // keV per channel. It is computed in float because the test compares it exactly with the
    // stored value. A then follows from the first peak: 661.66 - 117.3 * 5.569, about 8.4 keV.
    const float b = (1460.83f - 661.66f) / (p2.centroid - p1.centroid);
    EXPECT_EQ(entry.b, b);
    EXPECT_DOUBLE_EQ(entry.a, 661.66f - static_cast<double>(p1.centroid) * b);
    EXPECT_NEAR(entry.a + entry.b * 117.3, 661.66, 0.6);
    // Widths go from channels to keV and are squared, because FWHM^2 is taken as a straight line
    // over the energy: r is its slope and y its value at energy 0.
    const float w1 = (p1.fwhm * b) * (p1.fwhm * b);
    const float w2 = (p2.fwhm * b) * (p2.fwhm * b);
    const float r = (w2 - w1) / (1460.83f - 661.66f);
    const float y = w1 - r * 661.66f;
    const float f1 = std::sqrt(r * 661.66f + y);
    const float f2 = std::sqrt(r * 1460.83f + y);
    // The correction is the mean excess of the two measured widths over the nominal 50 and 70 keV.
    EXPECT_NEAR(entry.dFwhm, 0.5 * ((f2 - 70.0) + (f1 - 50.0)), 1e-9);
    EXPECT_EQ(entry.k1, 3.0) << "K1, K2 and the temperature stay";
    EXPECT_EQ(entry.k2, 4.0);
    EXPECT_EQ(entry.temperature, 20);

    RestoreEntry(entry, *saved);
    EXPECT_EQ(entry.a, 1.0);
    EXPECT_EQ(entry.b, 5.0);
    EXPECT_EQ(entry.dFwhm, 2.0);
}

TEST(AutoCalibrate, FailuresLeaveTheEntryAsItWas) {
    struct Case {
        const char* what;
        void (*change)(link::SettingsRecord&);
    } cases[] = {
        {"settings left at their defaults",
         [](link::SettingsRecord& s) {
             s.autoRegion1Min = s.autoRegion1Max = s.autoRegion2Min = s.autoRegion2Max = 0;
             s.autoEnergy1 = s.autoEnergy2 = 0;
         }},
        {"equal energies", [](link::SettingsRecord& s) { s.autoEnergy2 = s.autoEnergy1; }},
        {"both regions on one peak",
         [](link::SettingsRecord& s) {
             // Both fits then find the same centroid, which leaves no channel distance to divide
             // by.
             s.autoRegion2Min = 95;
             s.autoRegion2Max = 140;
         }},
        {"a region without a peak",
         [](link::SettingsRecord& s) {
             // Channels 160 to 200 lie between the peaks at 117.3 and 260.8.
             s.autoRegion2Min = 160;
             s.autoRegion2Max = 200;
         }},
        {"a region at the end",
         [](link::SettingsRecord& s) {
             s.autoRegion2Min = 480;
             s.autoRegion2Max = 510;
         }},
        {"energies that fall with the channel",
         [](link::SettingsRecord& s) { std::swap(s.autoEnergy1, s.autoEnergy2); }},
    };
    const SpectrumRecord record = TwoPeaks();
    for (const Case& c : cases) {
        // Settings and entry are made afresh for each case, so that one change cannot cause the
        // next refusal.
        link::SettingsRecord settings = Settings();
        c.change(settings);
        link::TableEntry entry = Entry();
        EXPECT_FALSE(AutoCalibrate(record, entry, settings)) << c.what;
        EXPECT_EQ(entry.a, 1.0) << c.what;
        EXPECT_EQ(entry.b, 5.0) << c.what;
        EXPECT_EQ(entry.dFwhm, 2.0) << c.what;
    }
    // A second peak narrower than the first makes FWHM^2 fall with the
    // energy: far enough up there is no real width.
    SpectrumRecord narrowing;
    narrowing.Clear();
    const std::vector<uint32_t> counts =
        PeaksOnLine(kInstrumentChannels, {{117.3, 14.0, 900}, {260.8, 6.0, 900}}, 100, 0);
    std::copy(counts.begin(), counts.end(), narrowing.channels.begin());
    // Widths of 14 and 6 have squares in the ratio 196 to 36, so the line reaches zero near 661.66
    // + 799.17 * 196 / 160, about 1641 keV. The usual 1460.83 keV lies below that and still has a
    // width; 1.0e6 keV lies far above it.
    link::SettingsRecord far = Settings();
    far.energy2 = 1.0e6f;
    link::TableEntry kept = Entry();
    EXPECT_TRUE(AutoCalibrate(narrowing, kept, Settings()));
    // The successful run has just changed the entry, so it is reset before the refusal is checked.
    kept = Entry();
    EXPECT_FALSE(AutoCalibrate(narrowing, kept, far));
    EXPECT_EQ(kept.b, 5.0);

    SpectrumRecord none;
    none.channelCount = 0;
    link::TableEntry entry = Entry();
    EXPECT_FALSE(AutoCalibrate(none, entry, Settings()));
}

// A is rounded to two decimals and B to four. The widths are the nominal ones plus the correction,
// 50 + 1.5 and 70 + 1.5. The two sources differ only in the labels, FWHM against FWHM1 and FWHM2.
TEST(AutoCalibrate, ResultTexts) {
    link::TableEntry entry = Entry();
    entry.a = -3.456;
    entry.b = 5.61234;
    entry.dFwhm = 1.5;
    const link::SettingsRecord settings = Settings();
    EXPECT_EQ(CalibrationResultText(entry, settings, CalibrationSource::kInstrument),
              "E = -3.46 + 5.6123*n\r\n\r\nFWHM(661.66 keV) = 51.50\r\n\r\nFWHM(1460.83 keV) = "
              "71.50\r\n\r\nT = 20");
    EXPECT_EQ(CalibrationResultText(entry, settings, CalibrationSource::kStoredSpectrum),
              "E = -3.46 + 5.6123*n\r\n\r\nFWHM1(661.66 keV) = 51.50\r\n\r\nFWHM2(1460.83 keV) = "
              "71.50\r\n\r\nT = 20");
}

}  // namespace
}  // namespace qarn::spectrum
