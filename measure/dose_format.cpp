/*
 * Turns a dose or dose rate in sievert into display text. The value is first scaled to display
 * units, and the scaled number is compared with fixed limits that settle the unit class and the
 * printf form together. The class then selects the text id of the unit label, so number and label
 * must be made with the same roentgen flag.
 */
#include "measure/dose_format.h"

#include "link/text_format.h"
#include "ui/kit/strings.h"

namespace qarn::measure {

namespace {

// Display units: roentgen values are shown 100 times the sievert value.
double InDisplayUnits(double value, bool roentgen) {
    return roentgen ? value * 100.0 : value;
}

// Chooses the decimals before rounding, for about three digits: 12.34 gives 12.3 and 123.4 gives
// 123.
const char* DoseNumberForm(double shown) {
    return shown < 10 ? "%3.2f" : shown < 100 ? "%3.1f" : "%3.0f";
}

// Expects x already in display units. Doses use the same limits as dose rates here, so 350 uSv
// becomes 0.35 mSv, while FormatDose keeps it at 350 in micro.
QString ValueWithUnit(double x, bool roentgen, int languageBase, int firstUnitText) {
    UnitClass unitClass = UnitClass::kUnit;
    double shown = x;
    const char* form = "%.2f %s";
    if (x < 1e-4) {
        unitClass = UnitClass::kMicro;
        shown = x * 1e6;
        form = roentgen ? "%.0f %s" : "%.2f %s";
    } else if (x < 0.1) {
        unitClass = UnitClass::kMilli;
        shown = x * 1000;
    }
    // Relies on consecutive label ids, three for sievert and then three for roentgen: 40146 + 1 +
    // 3 = 40150 for mR/h.
    const int unitText = firstUnitText + static_cast<int>(unitClass) + (roentgen ? 3 : 0);
    const QByteArray unit = kit::LoadString(languageBase, unitText).toUtf8();
    return QString::fromStdString(link::FormatText(form, shown, unit.constData()));
}

}  // namespace

FormattedDose FormatDoseRate(double svPerHour, bool roentgen) {
    const double x = InDisplayUnits(svPerHour, roentgen);
    if (x < 1e-4) {
        const char* form = roentgen ? "%3.0f" : x > 1e-6 ? "%3.2f" : "%3.3f";
        return {link::FormatText(form, x * 1e6), UnitClass::kMicro};
    }
    if (x < 0.1) {
        return {link::FormatText(x > 1e-3 ? "%3.2f" : "%3.3f", x * 1000), UnitClass::kMilli};
    }
    return {link::FormatText("%3.3f", x), UnitClass::kUnit};
}

FormattedDose FormatDose(double sievert, bool roentgen) {
    const double x = InDisplayUnits(sievert, roentgen);
    // A dose stays in micro up to 1000, ten times further than a dose rate.
    if (x < 1e-3) {
        const double shown = x * 1e6;
        return {link::FormatText(roentgen ? "%3.0f" : DoseNumberForm(shown), shown),
                UnitClass::kMicro};
    }
    if (x < 1.0) {
        const double shown = x * 1000;
        return {link::FormatText(DoseNumberForm(shown), shown), UnitClass::kMilli};
    }
    return {link::FormatText(DoseNumberForm(x), x), UnitClass::kUnit};
}

int DoseRateUnitText(UnitClass unitClass, bool roentgen) {
    return 40146 + static_cast<int>(unitClass) + (roentgen ? 3 : 0);
}

int DoseUnitText(UnitClass unitClass, bool roentgen) {
    return 40361 + static_cast<int>(unitClass) + (roentgen ? 3 : 0);
}

QString DoseRateText(double svPerHour, bool roentgen, int languageBase) {
    return ValueWithUnit(InDisplayUnits(svPerHour, roentgen), roentgen, languageBase, 40146);
}

QString DoseText(double sievert, bool roentgen, int languageBase) {
    return ValueWithUnit(InDisplayUnits(sievert, roentgen), roentgen, languageBase, 40361);
}

}  // namespace qarn::measure
