#pragma once

// Dose rates and doses as the program shows them: the number with its printf
// form and the unit class (micro, milli, unit) that picks the unit label, in
// sievert or roentgen ("Measure value"). Values come in Sv/h and Sv.

#include <QString>
#include <string>

namespace qarn::measure {

enum class UnitClass : int { kMicro = 0, kMilli = 1, kUnit = 2 };

struct FormattedDose {
    std::string number;
    UnitClass unitClass = UnitClass::kMicro;
};

// For the dose-rate and dose screens.
FormattedDose FormatDoseRate(double svPerHour, bool roentgen);
FormattedDose FormatDose(double sievert, bool roentgen);

// The text ids of the unit labels: "uSv/h" to "R/h", "uSv" to "R".
int DoseRateUnitText(UnitClass unitClass, bool roentgen);
int DoseUnitText(UnitClass unitClass, bool roentgen);

// Value and unit in one text, for reports and logs ("0.12 uSv/h").
QString DoseRateText(double svPerHour, bool roentgen, int languageBase);
QString DoseText(double sievert, bool roentgen, int languageBase);

}  // namespace qarn::measure
