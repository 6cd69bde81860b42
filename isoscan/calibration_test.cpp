/*
 * Exercises the calibration through the shared module state: a test applies a record or sets
 * coefficients directly, then compares conversions, widths, the stored record or the report text
 * with values worked out by hand. The fixture provides 512 channels, an open report and an air
 * table for the efficiency step that ends ApplyCalibrationRecord. The default calibration of 1 keV
 * per channel and the default of no tail are assumed wherever a test does not set its own.
 */
#include "isoscan/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "isoscan/isoscan_test_support.h"
#include "isoscan/report.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

// Air only, flat enough that the efficiency never fails on the data pool.
constexpr std::string_view kAirPool = "1,2\r\n\"0\",1.205,Air\r\n1,5.0\r\n10000,0.02\r\n\r\n";

class CalibrationTest : public IsoscanTest {
  protected:
    void SetUp() override {
        IsoscanTest::SetUp();
        WriteFile("r5.dat", kAirPool);
        SetChannels(512);
        BeginReport(report_, 8192);
    }
    void TearDown() override {
        EndReport();
        IsoscanTest::TearDown();
    }
    // The last channel is inclusive, hence n - 1; it also scales the two-point fit and the
    // plausibility test.
    void SetChannels(int32_t n) {
        Module().run.Allocate(n);
        Module().firstChannel = 0;
        Module().lastChannel = n - 1;
        Module().channelCount = n;
    }
    // Bypasses the checks of ApplyCalibrationRecord, so a test can use shapes that a record could
    // not bring in.
    void SetCalibration(float slope, float offset, float quadratic) {
        Module().calibration.slope = slope;
        Module().calibration.offset = offset;
        Module().calibration.quadratic = quadratic;
    }
    static CalibrationRecord TwoPoints(float c1, float e1, float c2, float e2) {
        CalibrationRecord r{};
        r.kind = 2;
        r.status = 1;
        r.channel1 = c1;
        r.energy1 = e1;
        r.channel2 = c2;
        r.energy2 = e2;
        return r;
    }
    // True if the record is refused with the error text and nothing else in the report. That the
    // calibration in force is unchanged is checked here as well and fails the test on its own.
    bool Rejected(const CalibrationRecord& record) {
        CalibrationRecord before = Module().calibration;
        // Starts the report afresh, so that text from an earlier call in the same test does not
        // spoil the exact comparison.
        BeginReport(report_, 8192);
        bool applied = ApplyCalibrationRecord(&record, true);
        // A byte comparison covers the points and the kind as well as the coefficients.
        EXPECT_EQ(std::memcmp(&before, &Module().calibration, sizeof before), 0);
        return !applied && ReportText() == u"Error:   Energy calibration failed.\r\n\r\n";
    }
};

TEST_F(CalibrationTest, NullRecordPrintsTheDefaultFormula) {
    // A null record counts as kind 0, which leaves the calibration alone and goes straight to the
    // formula.
    EXPECT_TRUE(ApplyCalibrationRecord(nullptr, true));
    EXPECT_EQ(ReportText(), u"E= 1.000*n + 0.000 + 0.000e+00*n²\r\n\r\n");
    EXPECT_FLOAT_EQ(Module().calibration.slope, 1.0f);
}

TEST_F(CalibrationTest, FormulaShowsSignsAndMagnitudes) {
    SetCalibration(2.9f, -12.5f, -0.00012f);
    AppendCalibrationFormula();
    EXPECT_EQ(ReportText(), u"E= 2.900*n - 12.500 - 1.200e-04*n²\r\n\r\n");
}

TEST_F(CalibrationTest, KindTwoRejections) {
    EXPECT_TRUE(Rejected(TwoPoints(100, 500, 300, 500)));   // equal energies
    EXPECT_TRUE(Rejected(TwoPoints(100, 1408, 300, 344)));  // energies and channels disagree
    EXPECT_TRUE(Rejected(TwoPoints(100, 344, 100, 1408)));  // equal channels
    EXPECT_TRUE(Rejected(TwoPoints(-1, 344, 100, 1408)));   // negative channel
    CalibrationRecord odd = TwoPoints(100, 344, 300, 1408);
    // The points themselves are valid, so the unknown kind is the one reason for the refusal.
    odd.kind = 4;
    EXPECT_TRUE(Rejected(odd));
}

TEST_F(CalibrationTest, KindTwoPassesThroughBothPointsInEitherOrder) {
    for (const CalibrationRecord& record : {TwoPoints(115.0f, 344.28f, 470.0f, 1408.0f),
                                            TwoPoints(470.0f, 1408.0f, 115.0f, 344.28f)}) {
        // Puts the starting state back, so that the second record cannot pass on what the first
        // one left behind.
        SetCalibration(1.0f, 0.0f, 0.0f);
        ASSERT_TRUE(ApplyCalibrationRecord(&record, false));
        const CalibrationRecord& c = Module().calibration;
        EXPECT_EQ(c.kind, 2);
        EXPECT_FLOAT_EQ(c.channel1, 470.0f);  // point 1 holds the higher channel
        EXPECT_NEAR(EnergyOfChannel(470.0f), 1408.0f, 0.01f);
        EXPECT_NEAR(EnergyOfChannel(115.0f), 344.28f, 0.01f);
    }
}

TEST_F(CalibrationTest, KindTwoAcceptsChannelZeroButKindOneDoesNot) {
    // The points give a slope of 3 and an offset of 10 keV; only negative channels are refused for
    // this kind.
    CalibrationRecord two = TwoPoints(0.0f, 10.0f, 400.0f, 1210.0f);
    EXPECT_TRUE(ApplyCalibrationRecord(&two, false));
    CalibrationRecord one{};
    one.kind = 1;
    one.channel1 = 0.0f;
    one.energy1 = 661.66f;
    EXPECT_TRUE(Rejected(one));
    one.channel1 = 220.0f;
    one.energy1 = 0.0f;
    EXPECT_TRUE(Rejected(one));
}

TEST_F(CalibrationTest, KindOneGoesThroughThePointAndTheOrigin) {
    CalibrationRecord one{};
    one.kind = 1;
    one.channel1 = 220.0f;
    one.energy1 = 661.66f;
    // A leftover third point, which kind 1 has to clear before the record is stored.
    one.channel3 = 5.0f;
    ASSERT_TRUE(ApplyCalibrationRecord(&one, false));
    EXPECT_NEAR(EnergyOfChannel(220.0f), 661.66f, 0.01f);
    EXPECT_NEAR(EnergyOfChannel(0.0f), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(Module().calibration.channel3, 0.0f);
}

TEST_F(CalibrationTest, KindThreeFitsAQuadraticThroughThreePoints) {
    // The points come as lowest, highest, middle, so the stored order shows that they were sorted.
    // Their slopes, 2.897 and then 2.996 keV per channel, give a small positive quadratic term of
    // about 2.7e-4.
    CalibrationRecord three{};
    three.kind = 3;
    three.channel1 = 120.0f;
    three.energy1 = 344.28f;
    three.channel2 = 480.0f;
    three.energy2 = 1408.0f;
    three.channel3 = 270.0f;
    three.energy3 = 778.9f;
    ASSERT_TRUE(ApplyCalibrationRecord(&three, true));
    const CalibrationRecord& c = Module().calibration;
    EXPECT_FLOAT_EQ(c.channel1, 480.0f);
    EXPECT_FLOAT_EQ(c.channel2, 120.0f);
    EXPECT_FLOAT_EQ(c.channel3, 270.0f);
    EXPECT_NEAR(EnergyOfChannel(120.0f), 344.28f, 0.02f);
    EXPECT_NEAR(EnergyOfChannel(270.0f), 778.9f, 0.02f);
    EXPECT_NEAR(EnergyOfChannel(480.0f), 1408.0f, 0.02f);
    EXPECT_TRUE(ReportText().starts_with(u"E= "));
    // Pairwise different energies are required.
    three.energy3 = 344.28f;
    // Now equal to energy1. The record in force is the one accepted above, and it has to survive
    // the refusal.
    EXPECT_TRUE(Rejected(three));
}

TEST_F(CalibrationTest, CoefficientRecordIsCheckedAndClearsThePoints) {
    CalibrationRecord given{};
    given.kind = -1;
    given.slope = 3.0f;
    given.offset = -5.0f;
    given.quadratic = 1e-4f;
    // Set beforehand so that the clearing of the points can be seen.
    Module().calibration.channel1 = 44.0f;
    ASSERT_TRUE(ApplyCalibrationRecord(&given, false));
    const CalibrationRecord& c = Module().calibration;
    // The kind in force was 0 and is not replaced by -1.
    EXPECT_EQ(c.kind, 0);
    EXPECT_FLOAT_EQ(c.slope, 3.0f);
    EXPECT_FLOAT_EQ(c.offset, -5.0f);
    EXPECT_FLOAT_EQ(c.channel1, 0.0f);
    given.slope = -1.0f;  // falling energies
    EXPECT_TRUE(Rejected(given));
}

TEST_F(CalibrationTest, WidthModelsWithDefaults) {
    // The squared widths 0.7² = 0.49 and 2² = 4 lie on a line over the 1211 keV from 122 keV. At
    // 661.66 keV this gives 0.49 + 1.564 = 2.054, whose root is 1.433.
    EXPECT_NEAR(Fwhm(661.66f), std::sqrt(0.49f + (4.0f - 0.49f) * (661.66f - 122.0f) / 1211.0f),
                1e-5f);
    EXPECT_NEAR(Fwhm(661.66f), 1.43f, 0.005f);
    EXPECT_FLOAT_EQ(Tail(661.66f), 0.0f);
}

TEST_F(CalibrationTest, DecreasingWidthsAreRewrittenToTheConstantAtEnergyOne) {
    Settings& s = Module().settings;
    s.fwhm1 = 3.0f;
    s.fwhm2 = 2.0f;
    // A falling width sets the slope to zero, so the value at energy 1 holds everywhere. The call
    // itself rewrites fwhm2, which is why the settings are read after it.
    EXPECT_FLOAT_EQ(Fwhm(1000.0f), 3.0f);
    EXPECT_FLOAT_EQ(s.fwhm1, 3.0f);
    EXPECT_FLOAT_EQ(s.fwhm2, 3.0f);

    s.detectorType = 1;
    s.fwhm1 = 5.0f;
    s.fwhm2 = 4.0f;
    EXPECT_FLOAT_EQ(Fwhm(50.0f), 5.0f);
    EXPECT_FLOAT_EQ(s.fwhm2, 5.0f);

    s.tail1 = 2.0f;
    s.tail2 = 1.0f;
    EXPECT_FLOAT_EQ(Tail(1000.0f), 2.0f);
    EXPECT_FLOAT_EQ(s.tail2, 2.0f);
}

TEST_F(CalibrationTest, LinearWidthModelOfTypeOne) {
    Settings& s = Module().settings;
    s.detectorType = 1;
    s.fwhm1 = 10.0f;
    s.energy1 = 100.0f;
    s.fwhm2 = 30.0f;
    s.energy2 = 1100.0f;
    // The slope is 20 / 1000 = 0.02 and the intercept 10 - 2 = 8, so 600 keV gives 12 + 8 = 20.
    EXPECT_NEAR(Fwhm(600.0f), 20.0f, 1e-4f);
    s.fwhm1 = 0.0f;
    s.fwhm2 = 0.0f;
    EXPECT_FLOAT_EQ(Fwhm(600.0f), 0.1f);  // no width at all
}

TEST_F(CalibrationTest, ChannelOfEnergyInvertsEveryCalibrationShape) {
    struct Case {
        float slope, offset, quadratic;
    };
    // One case for each branch of the inverse: no quadratic term, a positive one and a negative
    // one. All three rise over the 512 channels, as the inverse requires.
    const Case cases[] = {{3.0f, 10.0f, 0.0f}, {2.5f, -4.0f, 4e-4f}, {3.2f, 2.0f, -5e-4f}};
    for (const Case& c : cases) {
        SetCalibration(c.slope, c.offset, c.quadratic);
        for (int32_t channel : {3, 100, 257, 500}) {
            EXPECT_EQ(ChannelOfEnergy(EnergyOfChannel(channel)), channel)
                << c.slope << " " << c.quadratic << " " << channel;
            // A third of a channel more must still round back to the same channel.
            EXPECT_EQ(ChannelOfEnergy(EnergyOfChannel(static_cast<float>(channel) + 0.3f)),
                      channel);
        }
    }
}

TEST_F(CalibrationTest, EnergiesOutsideTheSpectrumAreClamped) {
    SetCalibration(3.0f, 10.0f, 0.0f);
    // The range test is strict, so the energy of the first channel itself already takes the
    // clamped way.
    EXPECT_EQ(ChannelOfEnergy(10.0f), 0);  // at the first channel
    EXPECT_EQ(ChannelOfEnergy(-50.0f), 0);
    EXPECT_EQ(ChannelOfEnergy(EnergyOfChannel(511)), 511);
    EXPECT_EQ(ChannelOfEnergy(1e6f), 511);
}

TEST_F(CalibrationTest, IntegerChannelsSquareExactly) {
    SetCalibration(0.0f, 0.0f, 1.0f);
    // The int32_t picks the overload for whole channels; a float argument would test the other
    // one.
    EXPECT_FLOAT_EQ(EnergyOfChannel(int32_t{30000}), 9e8f);
    SetCalibration(2.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(EnergyGradient(100.0f), 2.0f);
    EXPECT_FLOAT_EQ(EnergyOfChannel(10.5f), 22.0f);
}

TEST_F(CalibrationTest, CentroidCorrectionFollowsTheTail) {
    EXPECT_FLOAT_EQ(CentroidCorrection(200.0f), 0.0f);  // no tail
    Settings& s = Module().settings;
    // Equal settings at both energies give a constant width, and at 1 keV per channel 6 keV are 6
    // channels.
    s.fwhm1 = 6.0f;
    s.fwhm2 = 6.0f;
    s.tail1 = 2.0f;
    s.tail2 = 2.0f;
    float correction = CentroidCorrection(200.0f);
    // A tail on the low side pulls the observed centroid down; the correction moves it back up.
    EXPECT_GT(correction, 0.0f);
    EXPECT_LT(correction, 2.0f);
    s.tail1 = s.tail2 = 4.0f;
    EXPECT_GT(CentroidCorrection(200.0f), correction);
    // Huge widths and tails stay within the profile.
    for (float huge : {5000.0f, 1e30f}) {
        s.fwhm1 = s.fwhm2 = huge;
        s.tail1 = s.tail2 = huge;
        EXPECT_TRUE(std::isfinite(CentroidCorrection(200.0f))) << huge;
    }
}

TEST_F(CalibrationTest, CorrectedChannelsAreStoredWithTheRecord) {
    Settings& s = Module().settings;
    s.fwhm1 = s.fwhm2 = 6.0f;
    s.tail1 = s.tail2 = 2.0f;
    // Taken before the record is applied, because the record is corrected with the calibration in
    // force at that moment. Afterwards a channel is about 3 keV wide and the same call would give
    // another shift.
    float shift = CentroidCorrection(300.0f);
    CalibrationRecord record = TwoPoints(300.0f, 900.0f, 100.0f, 300.0f);
    ASSERT_TRUE(ApplyCalibrationRecord(&record, false));
    EXPECT_NEAR(Module().calibration.channel1, 300.0f + shift, 1e-4f);
    // The given energy belongs to the shifted channel, not to channel 300 itself.
    EXPECT_NEAR(EnergyOfChannel(300.0f + shift), 900.0f, 0.01f);
}

}  // namespace
}  // namespace isoscan
