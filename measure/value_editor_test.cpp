/*
 * Checks the rules of the value editor without a screen or an instrument: the limits, the unit
 * conversions, the text in the edit, the reading of typed numbers and the screen each value
 * belongs to. The expected values are written out as numbers, so a change of a limit or a factor
 * in the editor shows up here.
 */
#include "measure/value_editor.h"

#include <gtest/gtest.h>

#include "ui/frame/screen_numbers.h"

namespace qarn::measure {

namespace {

TEST(ValueEditor, CoefficientsAreClampedToOneTo9Point9) {
    EXPECT_DOUBLE_EQ(ClampCoefficient(12), 9.9);
    EXPECT_DOUBLE_EQ(ClampCoefficient(0.5), 1.0);
    EXPECT_DOUBLE_EQ(ClampCoefficient(-3), 1.0);
    EXPECT_DOUBLE_EQ(ClampCoefficient(4.2), 4.2);
}

// Each row is typed in mSv/h or mR/h and expected in uSv/h. For example, 0.01 mR/h on a gamma
// instrument is raised to the lowest 0.05 mR/h, which is 0.0005 mSv/h or 0.5 uSv/h, while the GM
// kind accepts 0.01 mR/h and gives 0.1.
TEST(ValueEditor, ThresholdsAreClampedInTheDisplayUnitForTheKind) {
    struct Case {
        double typed;
        int kind;
        bool roentgen;
        double microSv;  // per hour for the rates
    };
    const Case cases[] = {
        // Sievert, mSv/h typed.
        {0.002, state::kKindGamma, false, 2.0},
        {0.0001, state::kKindGammaNeutron, false, 0.5},
        {0.0001, state::kKindGm, false, 0.1},
        {0.00001, state::kKindGm, false, 0.1},
        {100, state::kKindGamma, false, 70000.0},
        {100, state::kKindGm, false, 100000.0},
        {20000, state::kKindGm, false, 9990000.0},
        // Roentgen, mR/h typed: a hundredth of the mSv/h value.
        {0.2, state::kKindGamma, true, 2.0},
        {0.01, state::kKindGamma, true, 0.5},
        {0.01, state::kKindGm, true, 0.1},
        {9000, state::kKindGammaNeutron, true, 70000.0},
        {2e6, state::kKindGm, true, 9990000.0},
    };
    // The tolerance is relative, one part in 10^9, because the expected values run from 0.1 to
    // 9990000.
    for (const Case& c : cases)
        EXPECT_NEAR(ThresholdFromTyped(c.typed, c.kind, c.roentgen), c.microSv, c.microSv * 1e-9)
            << c.typed << " kind " << c.kind << " roentgen " << c.roentgen;
}

TEST(ValueEditor, TheEditShowsTheValueInItsUnit) {
    EXPECT_EQ(EditText(EditedValue::kSigmaGamma, 3.0, false), "3.0");
    // 4.25 is exact in binary, so it lies halfway between two decimals and goes to the even one,
    // 4.2 and not 4.3. The roentgen flag makes no difference to a coefficient.
    EXPECT_EQ(EditText(EditedValue::kSigmaNeutron, 4.25, true), "4.2");
    EXPECT_EQ(EditText(EditedValue::kDoseRate1, 100.0, false), "0.1000");
    // 100 uSv/h is 0.1 mSv/h, shown as 10 mR/h at a hundred mR to the mSv.
    EXPECT_EQ(EditText(EditedValue::kDoseRate2, 100.0, true), "10.00");
    EXPECT_EQ(EditText(EditedValue::kDose, 2500.0, false), "2.5000");
}

TEST(ValueEditor, TypedNumbers) {
    EXPECT_EQ(ParseTypedNumber("2.5"), 2.5);
    EXPECT_EQ(ParseTypedNumber(" 2,5 "), 2.5) << "a decimal comma as typed in Russian or Polish";
    EXPECT_EQ(ParseTypedNumber("-1"), -1.0);
    EXPECT_FALSE(ParseTypedNumber(""));
    EXPECT_FALSE(ParseTypedNumber("abc"));
    EXPECT_FALSE(ParseTypedNumber("1.2.3"));
    // Floating-point parsers commonly accept this word, but an infinite value is no number for the
    // edit.
    EXPECT_FALSE(ParseTypedNumber("inf"));
}

TEST(ValueEditor, EachScreenEditsItsValue) {
    EXPECT_EQ(EditedValueOf(frame::kScreenCoeffGamma), EditedValue::kSigmaGamma);
    EXPECT_EQ(EditedValueOf(frame::kScreenCoeffNeutron), EditedValue::kSigmaNeutron);
    EXPECT_EQ(EditedValueOf(frame::kScreenThreshold), EditedValue::kDoseRate1);
    EXPECT_EQ(EditedValueOf(frame::kScreenThreshold2), EditedValue::kDoseRate2);
    EXPECT_EQ(EditedValueOf(frame::kScreenDoseThreshold), EditedValue::kDose);
    EXPECT_FALSE(EditedValueOf(frame::kScreenSearch));
    EXPECT_EQ(ThresholdOf(EditedValue::kDose), link::Threshold::kDose);
    EXPECT_FALSE(IsThreshold(EditedValue::kSigmaNeutron));
}

}  // namespace

}  // namespace qarn::measure
