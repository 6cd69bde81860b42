/*
 * Checks how Identify turns peaks and library lines into activities, scores, reasons, claims and
 * an order of nuclides. Apart from the range check at the end, a test loads library text, places
 * peaks in the run arrays, calls Identify and compares the result with numbers worked out from the
 * fixture's constants. Run, settings and library are shared module state, so they must be in place
 * before Identify is called. Tests that loop over cases call TearDown and then SetUp at the top of
 * the loop, so that no case sees the peaks of the one before.
 */
#include "isoscan/assignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "isoscan/assignment_test_support.h"
#include "isoscan/run.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

using AssignmentTest = PreparedRunTest;

// Activity per area unit of a line of `intensity` percent seen with `area` counts.
double ExpectedActivity(double area, double intensity) {
    // The divisors repeat the fixture's kLiveTime, kArea and kEfficiency and must change with
    // them. For 10000 counts at 50 %: 100 per unit of time, 10 per area unit, 1000 after the
    // efficiency, 2000 after the intensity.
    return area / 100.0 / 10.0 / 0.01 / intensity * 100.0;
}

TEST_F(AssignmentTest, WeightFallsWithTheDistanceToTheLibraryEnergy) {
    struct Case {
        float uncertainties;  // peak distance from 300 keV in energy uncertainties of 2 keV
        bool assigned;
    };
    // The limit of two uncertainties is exclusive: 1.9 is still assigned, with weight exp(-3.61) =
    // 0.027, while exactly 2.0, a peak at 304 keV, is not.
    for (Case c : {Case{0.0f, true}, Case{1.0f, true}, Case{-1.0f, true}, Case{1.9f, true},
                   Case{2.0f, false}, Case{-2.5f, false}}) {
        // The framework has already run SetUp once, so TearDown has to come first; the framework's
        // own TearDown closes the last case.
        TearDown();
        SetUp();
        LoadLibrary("Tst01   1.0     Y\r\n   300.00  /50.0\r\n");
        AddPeak(300.0f + 2.0f * c.uncertainties, 10000.0f, 100.0f, 2.0f);
        Identification id = Identify(false);
        const LineResult& line = id.nuclides[0].lines[0];
        if (c.assigned) {
            EXPECT_NEAR(line.weight, std::exp(-c.uncertainties * c.uncertainties), 1e-5f)
                << c.uncertainties;
            EXPECT_EQ(id.nuclides[0].foundLines, 1) << c.uncertainties;
        } else {
            // Channel 0 is a valid index, so a line without a peak is marked with -1.
            EXPECT_EQ(line.peakChannel, -1) << c.uncertainties;
            EXPECT_EQ(id.nuclides[0].foundLines, 0) << c.uncertainties;
        }
    }
}

TEST_F(AssignmentTest, LoneStrongPeakMakesAOneLineNuclideCertain) {
    LoadLibrary("Tst01   1.0     Y\r\n   300.00  /50.0\r\n");
    AddPeak(300.0f, 10000.0f, 100.0f);
    Identification id = Identify(false);
    ASSERT_TRUE(id.done);
    const NuclideResult& n = id.nuclides[0];
    EXPECT_FLOAT_EQ(n.score, 1.0f);
    EXPECT_EQ(ClassOf(n.score), ScoreClass::Certain);
    EXPECT_EQ(n.reasons, 0u);
    EXPECT_EQ(n.lines[0].peakChannel, 300);
    EXPECT_NEAR(n.activity, ExpectedActivity(10000, 50), 1e-6 * n.activity);
    // The error is that of the peak area alone, 100 / 10000 = 1 %, because the fixture sets both
    // accuracy settings to zero: 2000 with an uncertainty of 20.
    EXPECT_NEAR(n.uncertainty, 0.01 * ExpectedActivity(10000, 50), 1e-6 * n.uncertainty);
    EXPECT_EQ(id.claims[300], 1);
}

TEST_F(AssignmentTest, ActivityAtASourceDistanceIsForTheWholeSphere) {
    Module().settings.sourceDistance = 2.0f;
    LoadLibrary("Tst01   1.0     Y\r\n   300.00  /50.0\r\n");
    AddPeak(300.0f, 10000.0f, 100.0f);
    Identification id = Identify(false);
    // The factor is the distance squared, 2 * 2 = 4, times 4 pi rounded to 12.566. The tolerance
    // of 1e-6 depends on that rounding: the full 12.56637 would be off by about 3e-5.
    EXPECT_NEAR(id.nuclides[0].activity, ExpectedActivity(10000, 50) * 4.0 * 12.566,
                1e-6 * id.nuclides[0].activity);
}

TEST_F(AssignmentTest, PeakClaimedByTwoNuclidesMakesBothUncertain) {
    LoadLibrary(
        "TstA    1.0     Y\r\n   300.00  /50.0\r\n"
        "TstB    1.0     Y\r\n   300.50  /20.0\r\n");
    // The peak is 0.5 keV from the line of TstB, well within two uncertainties of 1 keV, so both
    // nuclides claim it and each is left with half of the full score.
    AddPeak(300.0f, 10000.0f, 100.0f);
    Identification id = Identify(false);
    EXPECT_EQ(id.claims[300], 2);
    for (const NuclideResult& n : id.nuclides) {
        EXPECT_FLOAT_EQ(n.score, 0.5f);
        EXPECT_EQ(ClassOf(n.score), ScoreClass::Uncertain);
        EXPECT_EQ(n.reasons, kReasonSharedPeak);
    }
}

TEST_F(AssignmentTest, TwoLinesOnOnePeakLeaveItToTheStrongerLine) {
    LoadLibrary("Tst02   1.0     Y\r\n   300.00  /10.0\r\n   302.00  /50.0\r\n");
    // The peak is 1 keV from both lines, so their weights are equal and the intensities, 10 %
    // against 50 %, decide.
    AddPeak(301.0f, 10000.0f, 100.0f, 2.0f);
    Identification id = Identify(false);
    const NuclideResult& n = id.nuclides[0];
    EXPECT_EQ(n.lines[0].activity, 0.0);  // the weaker line is cleared
    // A cleared line keeps its peak channel, so its activity of 0 is what shows that it lost the
    // peak. Two lines of one nuclide on a peak still make a single claim.
    EXPECT_EQ(n.lines[0].peakChannel, 301);
    EXPECT_GT(n.lines[1].activity, 0.0);
    EXPECT_EQ(id.claims[301], 1);
    EXPECT_EQ(n.foundLines, 1);
    EXPECT_FLOAT_EQ(n.score, 1.0f);
    EXPECT_EQ(n.reasons, 0u);
}

TEST_F(AssignmentTest, MissingStrongLineClearsOrDoubtsTheWeakLine) {
    // A strong line at 200 keV without a peak, a weak one at 400 keV on a peak: the weak line's
    // area stands for 1000 / 0.05 / 0.01 = 2e6 decays at the strong line's level.
    struct Case {
        float detectionLimit;
        int32_t found;
        float score;
        uint32_t reasons;
    };
    // The weak line alone gives an activity of 1000 / 100 / 10 / 0.01 / 5 * 100 = 2000. One
    // detection limit at the strong line stands for 1.1, 1333 and 11111 in the three cases, so
    // 2000 is far above it, less than twice it, and far below it.
    const Case cases[] = {
        {10.0f, 0, 0.0f, 0u},                     // the strong line would have been seen
        {12000.0f, 1, 0.5f, kReasonMissingLine},  // it might have been seen
        {100000.0f, 1, 1.0f, 0u},                 // it is out of reach
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        LoadLibrary("Tst03   1.0     Y\r\n   200.00  /90.0\r\n   400.00  /5.0\r\n");
        // Has to follow SetUp, which fills the limits with 1000.
        SetDetectionLimit(c.detectionLimit);
        AddPeak(400.0f, 1000.0f, 30.0f);
        Identification id = Identify(false);
        const NuclideResult& n = id.nuclides[0];
        EXPECT_EQ(n.foundLines, c.found) << c.detectionLimit;
        EXPECT_FLOAT_EQ(n.score, c.score) << c.detectionLimit;
        EXPECT_EQ(n.reasons, c.reasons) << c.detectionLimit;
        // The strong line carries its detectable activity.
        double mda = 2.0 * c.detectionLimit / 100.0 / 10.0 / 0.01 / 90.0 * 100.0;
        // With the factor of two the values are 2.2, 2667 and 22222. A line without a peak reports
        // this in its uncertainty field.
        EXPECT_NEAR(n.lines[0].uncertainty, mda, mda * 1e-5) << c.detectionLimit;
        if (c.found == 0) {
            EXPECT_EQ(n.lines[1].activity, 0.0);
            EXPECT_NEAR(n.uncertainty, mda, mda * 1e-5);  // the smallest detectable activity
            EXPECT_EQ(id.claims[400], 1);                 // never below 1
        }
    }
}

TEST_F(AssignmentTest, LineFarWeakerThanItsLibraryShareClearsTheStrongerOnes) {
    // Four lines of equal intensity: three peaks agree within their errors, the last one holds
    // a tenth of their area, so it is the only line the nuclide keeps, whatever the line order.
    for (const char* lines : {"   150.00  /10.0\r\n   200.00  /10.0\r\n   250.00  /10.0\r\n"
                              "   300.00  /10.0\r\n",
                              "   300.00  /10.0\r\n   250.00  /10.0\r\n   200.00  /10.0\r\n"
                              "   150.00  /10.0\r\n"}) {
        TearDown();
        SetUp();
        LoadLibrary(std::string("Tst05   1.0     Y\r\n") + lines);
        // At 10 % intensity the activity equals the area in number: 10000, 9900, 10100 and 1000,
        // with errors of 100, 100, 100 and 30. The gap to the last one is therefore far beyond the
        // errors.
        AddPeak(150.0f, 10000.0f, 100.0f);
        AddPeak(200.0f, 9900.0f, 100.0f);
        AddPeak(250.0f, 10100.0f, 100.0f);
        AddPeak(300.0f, 1000.0f, 30.0f);
        Identification id = Identify(false);
        const NuclideResult& n = id.nuclides[0];
        EXPECT_EQ(n.foundLines, 1) << lines;
        for (std::size_t l = 0; l < n.lines.size(); ++l) {
            // The line is recognised by its channel, since its index is 3 in one library text and
            // 0 in the other.
            const bool weakest = n.lines[l].peakChannel == 300;
            EXPECT_EQ(n.lines[l].activity > 0.0, weakest) << lines << " line " << l;
        }
    }
}

TEST_F(AssignmentTest, EachDoubtLowersTheLineValue) {
    struct Case {
        const char* what;
        float offset;  // keV from 300, energy uncertainty 1 keV
        float area;
        float sigma;
        int32_t marker;
        float score;
        uint32_t reasons;
    };
    // Doubts multiply and their reason bits are combined: 0.5 for the poor fit times 0.8 for the
    // multiplet gives 0.4. For low statistics, area / sigma is 3.33, which times 0.2222 gives
    // 0.741.
    const Case cases[] = {
        {"clean", 0.0f, 10000.0f, 100.0f, 1, 1.0f, 0u},
        {"poor energy fit", 1.6f, 10000.0f, 100.0f, 1, 0.5f, kReasonPoorEnergyFit},
        {"low statistics", 0.0f, 100.0f, 30.0f, 1, (100.0f / 30.0f) * (0.6666667f / 3.0f),
         kReasonLowStatistics},
        {"multiplet", 0.0f, 10000.0f, 100.0f, 3, 0.8f, kReasonMultiplet},
        {"poor fit in a multiplet", 1.6f, 10000.0f, 100.0f, 3, 0.4f,
         kReasonPoorEnergyFit | kReasonMultiplet},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        LoadLibrary("Tst01   1.0     Y\r\n   300.00  /50.0\r\n");
        // With an offset of 1.6 the peak stands in channel 302, but its distance is taken from the
        // centroid, 301.6 keV: inside the limit of two uncertainties, yet a poor fit.
        AddPeak(300.0f + c.offset, c.area, c.sigma, 1.0f, c.marker);
        Identification id = Identify(false);
        EXPECT_NEAR(id.nuclides[0].score, c.score, 1e-5f) << c.what;
        EXPECT_EQ(id.nuclides[0].reasons, c.reasons) << c.what;
    }
}

TEST_F(AssignmentTest, OrderIsByScoreThenWeightSumThenLibraryOrder) {
    LoadLibrary(
        "Shar1   1.0     Y\r\n   100.00  /50.0\r\n"    // shares its peak: 0.5
        "Far     1.0     Y\r\n   301.00  /50.0\r\n"    // certain, weight exp(-1)
        "Shar2   1.0     Y\r\n   100.00  /50.0\r\n"    // shares its peak: 0.5
        "Near    1.0     Y\r\n   200.00  /50.0\r\n"    // certain, weight 1
        "None    1.0     Y\r\n   450.00  /50.0\r\n");  // not found
    AddPeak(100.0f, 10000.0f, 100.0f);
    AddPeak(200.0f, 10000.0f, 100.0f);
    AddPeak(300.0f, 10000.0f, 100.0f);
    Identification id = Identify(false);
    // Near and Far both score 1 and are split by weight, 1 against exp(-1) = 0.37. Shar1 and Shar2
    // tie in score and weight, so their library order 0, 2 stands. None, with no peak, comes last.
    EXPECT_EQ(id.order, (std::vector<int32_t>{3, 1, 0, 2, 4}));
}

TEST_F(AssignmentTest, UraniumEnrichmentNeedsBothIsotopesAtLeastUncertain) {
    constexpr std::string_view kUranium =
        "u 235   7.04E8  Y\r\n   186.00  /57.0\r\n"
        "U 238   4.468E9 Y\r\n   100.00  /5.0\r\n";
    // The two names differ in the case of their first letter, so the pair must be found regardless
    // of case.
    LoadLibrary(kUranium);
    AddPeak(186.0f, 20000.0f, 200.0f);
    AddPeak(100.0f, 10000.0f, 100.0f);
    Identification id = Identify(true);
    ASSERT_TRUE(id.enrichment.has_value());
    const double a5 = id.nuclides[0].activity, a8 = id.nuclides[1].activity;
    const double s5 = id.nuclides[0].uncertainty, s8 = id.nuclides[1].uncertainty;
    // The number of atoms is proportional to activity times half-life; ln 2 is common to both and
    // cancels. 31557600 is a year of 365.25 days in seconds. Activities of 3509 and 20000 give
    // 2.47 / (2.47 + 89.36) = 2.69 %.
    const double t5 = 7.04e8 * 31557600.0, t8 = 4.468e9 * 31557600.0;
    const double sum = a5 * t5 + a8 * t8;
    EXPECT_NEAR(id.enrichment->percent, 100.0 * a5 * t5 / sum, 1e-4 * id.enrichment->percent);
    // Error propagation: the derivatives of a5 t5 / sum by a5 and a8 are t5 t8 a8 / sum² and -t5
    // t8 a5 / sum², added in quadrature as independent errors.
    EXPECT_NEAR(id.enrichment->uncertainty,
                100.0 * t5 * t8 * std::hypot(s8 * a5, s5 * a8) / (sum * sum), 1e-4);
    // Not for the flag runs.
    EXPECT_FALSE(Identify(false).enrichment.has_value());

    // U 238 only very uncertain: no enrichment.
    TearDown();
    SetUp();
    LoadLibrary(kUranium);
    AddPeak(186.0f, 20000.0f, 200.0f);
    AddPeak(100.0f, 10000.0f, 100.0f, 1.0f, 3);
    // Changing the centroid afterwards keeps the peak in channel 100; AddPeak with 101.6 would
    // have put it in channel 102.
    Module().run.centroid[100] = 101.6f;  // poor fit in a multiplet: 0.4
    EXPECT_FALSE(Identify(true).enrichment.has_value());
}

TEST_F(AssignmentTest, ResultFlagsNameTheCategoriesFoundPerClass) {
    LoadLibrary(
        "Ind     1.0     Y\r\n   100.00  /50.0\r\n"
        "MedA    1.0     Y\r\n   200.00  /50.0\r\n"
        "MedB    1.0     Y\r\n   200.30  /50.0\r\n"
        "Plain   1.0     Y\r\n   300.00  /50.0\r\n"
        "Nat     1.0     Y\r\n   450.00  /50.0\r\n",
        "Ind  : INDUSTRIAL, SUSPECT\r\nMedA : MEDICAL\r\nMedB : MEDICAL\r\nNat  : NATURAL\r\n");
    AddPeak(100.0f, 10000.0f, 100.0f);     // certain
    AddPeak(200.0f, 10000.0f, 100.0f);     // shared: uncertain
    AddPeak(301.6f, 100.0f, 30.0f, 1.0f);  // poor fit, low statistics: very uncertain
    AddPeak(350.0f, 10000.0f, 100.0f);     // no line
    Identification id = Identify(false);
    // The class sets the shift: 0 for certain, 1 for uncertain, 2 for very uncertain. Plain scores
    // 0.5 * 0.741 = 0.37 and has no property entry, hence the uncategorised bit. Nat has no peak
    // and adds nothing.
    EXPECT_EQ(IdentificationResultFlags(id),
              kResultIndustrial | kResultSuspect | (kResultMedical << 1) |
                  (kResultUncategorised << 2) | kResultUnassignedPeak);
}

TEST_F(AssignmentTest, NothingIsAssignedWithoutLiveTimeOrDetectorArea) {
    LoadLibrary("Tst01   1.0     Y\r\n   300.00  /50.0\r\n");
    AddPeak(300.0f, 10000.0f, 100.0f);
    Module().liveTime = 0.0f;
    EXPECT_FALSE(Identify(false).done);
    // Restored before the area is cleared, so that the second check can fail for one cause only.
    Module().liveTime = 100.0f;
    Module().settings.detectorArea = 0.0f;
    EXPECT_FALSE(Identify(false).done);
}

TEST_F(AssignmentTest, LinesOutsideTheLineRangeAreNotChecked) {
    ChannelRange range = LineRange();
    EXPECT_GT(range.lower, 0);
    // The top 1/32 of 512 channels is 16 channels, which leaves 496 before the widths are taken
    // off.
    EXPECT_LT(range.upper, 511 - 15);  // the top 1/32 and two widths below it
    // Both bounds are exclusive, so lower + 1 is the first channel inside.
    EXPECT_FALSE(range.Contains(range.upper));
    EXPECT_FALSE(range.Contains(range.lower));
    EXPECT_TRUE(range.Contains(range.lower + 1));
}

}  // namespace
}  // namespace isoscan
