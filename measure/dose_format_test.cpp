/*
 * Checks the number, unit class and label id chosen for doses and dose rates near the limits where
 * the format changes, in sievert and roentgen, and then the joined value-and-unit texts. The first
 * two tests run tables whose inputs are in micro-sievert; the last passes Sv values directly and
 * also depends on the labels loaded for the language.
 */
#include "measure/dose_format.h"

#include <gtest/gtest.h>

#include "state/program_state.h"

namespace qarn::measure {
namespace {

// The 101 rows sit clear of the class limit at 100, where rounding in the multiplication by 1e-6
// could decide the class. In roentgen the limits come 100 times sooner: 2.5 uSv/h is 250 uR/h,
// past 100, so it shows as 0.250 in milli.
TEST(DoseFormat, DoseRatesInBothUnitSystems) {
    struct Case {
        double microSvPerHour;
        bool roentgen;
        const char* number;
        UnitClass unitClass;
        int unitText;
    };
    const Case cases[] = {
        {0.12, false, "0.120", UnitClass::kMicro, 40146},
        {1.0, false, "1.000", UnitClass::kMicro, 40146},  // the two-decimal form starts above 1
        {2.5, false, "2.50", UnitClass::kMicro, 40146},
        {99.99, false, "99.99", UnitClass::kMicro, 40146},
        {101.0, false, "0.101", UnitClass::kMilli, 40147},
        {350.0, false, "0.350", UnitClass::kMilli, 40147},
        {1000.0, false, "1.000", UnitClass::kMilli, 40147},
        {2500.0, false, "2.50", UnitClass::kMilli, 40147},
        {101000.0, false, "0.101", UnitClass::kUnit, 40148},
        {0.5, true, " 50", UnitClass::kMicro, 40149},
        {0.004, true, "  0", UnitClass::kMicro, 40149},
        {2.5, true, "0.250", UnitClass::kMilli, 40150},
        {25.0, true, "2.50", UnitClass::kMilli, 40150},
        {1000.0, true, "0.100", UnitClass::kUnit, 40151},
    };
    for (const Case& c : cases) {
        const FormattedDose f = FormatDoseRate(c.microSvPerHour * 1e-6, c.roentgen);
        // A failed EXPECT_EQ does not stop the loop, so the streamed input tells which row failed.
        EXPECT_EQ(f.number, c.number) << c.microSvPerHour << " roentgen " << c.roentgen;
        EXPECT_EQ(f.unitClass, c.unitClass) << c.microSvPerHour;
        EXPECT_EQ(DoseRateUnitText(f.unitClass, c.roentgen), c.unitText) << c.microSvPerHour;
    }
}

// Follows the decimals from two to one to none as the shown number passes 10 and 100, and back to
// two when the class changes: 999 uSv gives 999, 1000 uSv gives 1.00 in milli.
TEST(DoseFormat, DosesInBothUnitSystems) {
    struct Case {
        double microSv;
        bool roentgen;
        const char* number;
        UnitClass unitClass;
        int unitText;
    };
    const Case cases[] = {
        {0.5, false, "0.50", UnitClass::kMicro, 40361},
        {12.34, false, "12.3", UnitClass::kMicro, 40361},
        {123.4, false, "123", UnitClass::kMicro, 40361},
        {999.0, false, "999", UnitClass::kMicro, 40361},
        {1000.0, false, "1.00", UnitClass::kMilli, 40362},
        {45000.0, false, "45.0", UnitClass::kMilli, 40362},
        {2e6, false, "2.00", UnitClass::kUnit, 40363},
        {2e8, false, "200", UnitClass::kUnit, 40363},
        {5.0, true, "500", UnitClass::kMicro, 40364},
        {10.0, true, "1.00", UnitClass::kMilli, 40365},
        {1e4, true, "1.00", UnitClass::kUnit, 40366},
    };
    for (const Case& c : cases) {
        const FormattedDose f = FormatDose(c.microSv * 1e-6, c.roentgen);
        EXPECT_EQ(f.number, c.number) << c.microSv << " roentgen " << c.roentgen;
        EXPECT_EQ(f.unitClass, c.unitClass) << c.microSv;
        EXPECT_EQ(DoseUnitText(f.unitClass, c.roentgen), c.unitText) << c.microSv;
    }
}

// These texts carry no padding, unlike the screen numbers. 3 uSv is 300 uR, past the limit of 100,
// and so reads 0.30 mR, whereas FormatDose would keep it in micro.
TEST(DoseFormat, ValueWithUnitTexts) {
    const int en = state::kLanguageEnglish;
    EXPECT_EQ(DoseRateText(0.12e-6, false, en), "0.12 uSv/h");
    EXPECT_EQ(DoseRateText(0.35e-3, false, en), "0.35 mSv/h");
    EXPECT_EQ(DoseRateText(0.2, false, en), "0.20 Sv/h");
    EXPECT_EQ(DoseRateText(0.5e-6, true, en), "50 uR/h");
    EXPECT_EQ(DoseRateText(2.5e-6, true, en), "0.25 mR/h");
    EXPECT_EQ(DoseText(3.0e-6, false, en), "3.00 uSv");
    EXPECT_EQ(DoseText(0.5e-6, true, en), "50 uR");
    EXPECT_EQ(DoseText(3.0e-6, true, en), "0.30 mR");
    EXPECT_EQ(DoseText(0.5, false, en), "0.50 Sv");
    // The unit follows the language.
    EXPECT_NE(DoseRateText(0.12e-6, false, state::kLanguageRussian), "0.12 uSv/h");
}

}  // namespace
}  // namespace qarn::measure
