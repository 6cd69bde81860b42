/*
 * Checks the efficiency calculation against values worked out by hand, using a small "r5.dat"
 * written for each test. The fixture allocates the run arrays, sets the channel range and opens a
 * report, so that a test can change the settings, call ComputeEfficiency and read arrays and error
 * text. Further tests cover the reuse of the tables in memory and the ratio uncertainty, which
 * needs neither the arrays nor the file.
 */
#include "isoscan/efficiency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "isoscan/calibration.h"
#include "isoscan/isoscan_test_support.h"
#include "isoscan/report.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

// Material 0 attenuates the same at every energy; material 1 falls from 4 to 1 between 100 and
// 400 keV; material 2 has a hole in its table.
constexpr std::string_view kPool =
    "3,3\r\n"
    "\"0\",1000,Flat\r\n1,0.01\r\n5000,0.01\r\n10000,0.01\r\n"
    "\"1\",1000,Falling\r\n1,4\r\n100,4\r\n400,1\r\n"
    "\"2\",1000,Broken\r\n1,4\r\n100,0\r\n400,1\r\n"
    "\r\n";

class EfficiencyTest : public IsoscanTest {
  protected:
    void SetUp() override {
        IsoscanTest::SetUp();
        WriteFile("r5.dat", kPool);
        // One keV per channel.
        Module().run.Allocate(2000);
        // The range covers the whole allocation, so the tests can index the arrays with an energy
        // in keV.
        Module().firstChannel = 0;
        Module().lastChannel = 1999;
        Module().channelCount = 2000;
        BeginReport(report_, 8192);
    }
    void TearDown() override {
        EndReport();
        IsoscanTest::TearDown();
    }
    float Efficiency(int32_t channel) const { return Module().run.efficiency[channel]; }
    float Uncertainty(int32_t channel) const { return Module().run.efficiencyUncertainty[channel]; }
};

// By hand, with the default detector (area 14, relative efficiency 0.15, thickness 6.3, type 0,
// 1 mm aluminium and 0.6 mm germanium): t = 9.929078, z = 9.878593, av = 0.916937,
// P = 53.04557 keV, ay = 0.3222689, C = 0.05457401, and at energy E with X = (E/1333)^(2 av):
// efficiency = exp(-(P/E)^2.7) / sqrt(X z^2 + 1).
TEST_F(EfficiencyTest, DefaultDetectorAgainstHandComputedValues) {
    ASSERT_TRUE(ComputeEfficiency());
    // Channel 0 lies at energy 0, where no efficiency can be formed.
    EXPECT_FLOAT_EQ(Efficiency(0), 0.0f);
    EXPECT_NEAR(Efficiency(1333), 0.1006976f, 2e-6f);
    // About 0.319 of the efficiency: 3.19 times a detector accuracy of 0.1, as the logarithm is 0
    // at this energy.
    EXPECT_NEAR(Uncertainty(1333), 0.03213088f, 2e-6f);
    EXPECT_NEAR(Efficiency(100), 0.6146933f, 5e-6f);
    EXPECT_NEAR(Uncertainty(100), 0.1064030f, 5e-6f);
    EXPECT_NEAR(Efficiency(662), 0.1886536f, 2e-6f);
    EXPECT_EQ(ReportText(), u"");
}

TEST_F(EfficiencyTest, AbsorberAndSelfAbsorption) {
    Settings& s = Module().settings;
    s.absorberThickness = 0.1f;  // mu rho d = 0.01 * 1000 * 0.1 = 1
    ASSERT_TRUE(ComputeEfficiency());
    EXPECT_NEAR(Efficiency(662), 0.1886536f * std::exp(-1.0f), 2e-6f);
    // The absorber scales efficiency and uncertainty by the same factor, so the relative
    // uncertainty stays as it was.
    EXPECT_NEAR(Uncertainty(662), 0.05178306f * std::exp(-1.0f), 2e-6f);

    // Back to no absorber, so that the source alone accounts for the change.
    s.absorberThickness = 0.0f;
    s.sourceThickness = 0.1f;  // (1 - exp(-1)) / 1
    ASSERT_TRUE(ComputeEfficiency());
    EXPECT_NEAR(Efficiency(662), 0.1886536f * (1.0f - std::exp(-1.0f)), 2e-6f);
}

TEST_F(EfficiencyTest, AttenuationIsInterpolatedInOneOverRootMu) {
    // The runs without absorber serve as divisors: in the ratio the detector's own efficiency
    // cancels and the transmission remains.
    ASSERT_TRUE(ComputeEfficiency());
    float bare250 = Efficiency(250);
    float bare100 = Efficiency(100);
    Settings& s = Module().settings;
    // The changed material makes the next call read the file again, this time for table 1.
    s.absorberMaterial = 1;
    s.absorberThickness = 0.001f;  // rho d = 1
    ASSERT_TRUE(ComputeEfficiency());
    // 1/sqrt(mu) halfway from 0.5 to 1 is 0.75: mu = 1/0.5625.
    EXPECT_NEAR(Efficiency(250) / bare250, std::exp(-1.0f / 0.5625f), 1e-5f);
    // 100 keV is itself a table point with mu = 4, so nothing is interpolated.
    EXPECT_NEAR(Efficiency(100) / bare100, std::exp(-4.0f), 1e-6f);
}

TEST_F(EfficiencyTest, TinyEfficienciesBecomeZero) {
    Settings& s = Module().settings;
    s.absorberMaterial = 1;
    // mu rho d = 4 * 1000 * 10 = 40000 at 100 keV, a transmission far below the limit of 1e-12.
    s.absorberThickness = 10.0f;
    ASSERT_TRUE(ComputeEfficiency());
    EXPECT_FLOAT_EQ(Efficiency(100), 0.0f);
}

TEST_F(EfficiencyTest, FaultyDataPoolOrDetectorEndsTheComputation) {
    struct Case {
        const char* what;
        void (*change)(Settings&);
        std::u16string_view text;
    };
    // Both pool cases load without an error and fail in the lookup: material 2 has a zero at 100
    // keV, which already spoils the interval used for channel 1, and material 9 leaves a table of
    // zeros. The detector cases fail before any channel is computed.
    const Case cases[] = {
        {"zero coefficient", [](Settings& s) { s.sourceMaterial = 2; },
         u"Error:   Data pool \"r5.dat\" faulty.\r\n\r\n"},
        {"material not in the pool", [](Settings& s) { s.absorberMaterial = 9; },
         u"Error:   Data pool \"r5.dat\" faulty.\r\n\r\n"},
        {"no relative efficiency", [](Settings& s) { s.relativeEfficiency = 0.0f; },
         u"Error:   Unsuitable or missing values for efficency calculation.\r\n\r\n"},
        {"unknown detector type", [](Settings& s) { s.detectorType = 4; },
         u"Error:   Unsuitable or missing values for efficency calculation.\r\n\r\n"},
        {"no area", [](Settings& s) { s.detectorArea = 0.0f; },
         u"Error:   Unsuitable or missing values for efficency calculation.\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // Fresh settings keep the fault of one case out of the next, and a newly begun report does
        // the same for its text.
        Module().settings = Settings{};
        c.change(Module().settings);
        BeginReport(report_, 8192);
        EXPECT_FALSE(ComputeEfficiency()) << c.what;
        EXPECT_EQ(ReportText(), c.text) << c.what;
        // The failure must have emptied the pool, so each case loads the file for itself.
        EXPECT_FALSE(Module().dataPool.present) << c.what;
    }
}

TEST_F(EfficiencyTest, DataPoolIsReadOncePerMaterialChoice) {
    ASSERT_TRUE(ComputeEfficiency());
    // Without the file, a second success can come only from the tables in memory.
    std::filesystem::remove(folder_ / "r5.dat");
    EXPECT_TRUE(ComputeEfficiency());  // the tables in memory serve
    // Another material number no longer matches the pool, so the missing file is noticed.
    Module().settings.absorberMaterial = 1;
    EXPECT_FALSE(ComputeEfficiency());
    EXPECT_EQ(ReportText(), u"Error:   Could not open file \"r5.dat\".\r\n\r\n");
}

TEST_F(EfficiencyTest, RatioUncertaintyAgainstHandComputedValues) {
    EXPECT_NEAR(EfficiencyRatioUncertainty(661.66f, 1460.8f), 0.05185993f, 2e-6f);
    EXPECT_NEAR(EfficiencyRatioUncertainty(100.0f, 1333.0f), 0.4796599f, 1e-5f);
    // Equal energies have equal terms, and their differences are exactly 0.
    EXPECT_FLOAT_EQ(EfficiencyRatioUncertainty(500.0f, 500.0f), 0.0f);
    // 1 keV is the limit and is itself refused.
    EXPECT_FLOAT_EQ(EfficiencyRatioUncertainty(1.0f, 500.0f), 0.0f);
    Module().settings.detectorArea = 1.0f;  // not above 10 x 0.15
    EXPECT_FLOAT_EQ(EfficiencyRatioUncertainty(661.66f, 1460.8f), 0.0f);
}

}  // namespace
}  // namespace isoscan
