#pragma once

// The texts of the search screens' value labels, from a reading and the
// blink phase: a value in alarm is empty in the blink-off phase.

#include <QString>
#include <cstdint>

namespace qarn::measure {

// Beyond these the values read "OVL" (40145).
inline constexpr uint32_t kGammaOverload = 9989;
inline constexpr double kNeutronOverload = 998;

// The gamma count rate: four digits ("%.4d"); "OVL" above 9989 cps, and in
// alarm from 9989 cps on.
QString GammaRateText(uint32_t countRate, bool alarm, bool blinkOff, const QString& overload);
// The neutron count rate: "%2.2f" below 100, "%3.1f" from 100, "OVL" above 998.
QString NeutronRateText(double countRate, bool alarm, bool blinkOff, const QString& overload);
// A statistical error: "%.2d%".
QString ErrorText(int percent);

}  // namespace qarn::measure
