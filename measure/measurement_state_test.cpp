/*
 * Pins three small rules of the measurement state: how a count rate and a background give an alarm
 * strength, how a dose rate becomes the integer kept for reports, and when a shown alarm counts as
 * changed. The cases sit at the edges, where a zero divisor or an out-of-range conversion would do
 * harm.
 */
#include "measure/measurement_state.h"

#include <gtest/gtest.h>

#include <limits>

namespace qarn::measure {

namespace {

TEST(MeasurementState, GammaToneStrengthNeverDividesByANonPositiveBackground) {
    EXPECT_EQ(GammaAlarmStrength(300, 50), 6);
    EXPECT_EQ(GammaAlarmStrength(299, 50), 5) << "integer division";
    EXPECT_EQ(GammaAlarmStrength(300, -1), 300) << "no reading without alarm yet";
    EXPECT_EQ(GammaAlarmStrength(3, 0), 3) << "a background below 2 cps";
    EXPECT_EQ(GammaAlarmStrength(0, 10), 0);
}

TEST(MeasurementState, DoseRateForReportingInHundredthsOfMicrosievert) {
    MeasurementState state;
    // 0.123456e-6 is 0.123456 microsievert, or 12.3456 hundredths, which is stored as 12.
    state.SetDoseRateForReporting(0.123456e-6);
    EXPECT_EQ(state.doseRateForReporting.load(), 12);
    state.SetDoseRateForReporting(1.0);
    EXPECT_EQ(state.doseRateForReporting.load(), 100000000);
    state.SetDoseRateForReporting(1e6);
    EXPECT_EQ(state.doseRateForReporting.load(), std::numeric_limits<int32_t>::max());
    // NaN has no integer value, so it must become a plain 0.
    state.SetDoseRateForReporting(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(state.doseRateForReporting.load(), 0);
}

TEST(MeasurementState, AShownAlarmKnowsWhenItChanged) {
    ShownAlarm alarm;
    // Setting the value the alarm already has reports no change; a fresh alarm is off.
    EXPECT_FALSE(alarm.Set(false));
    EXPECT_TRUE(alarm.Set(true));
    EXPECT_FALSE(alarm.Set(true));
    EXPECT_TRUE(alarm.Set(false));
    EXPECT_FALSE(alarm.on);
}

}  // namespace

}  // namespace qarn::measure
