/*
 * Converts between the text of the value editor and the stored number. The screen number selects
 * the value, EditText shows it, and ParseTypedNumber reads the edit back before the result is
 * clamped as a coefficient or a threshold. Thresholds are stored in micro units and edited in
 * thousandths of that number, or in roentgen units at 100 to 1.
 */
#include "measure/value_editor.h"

#include <algorithm>
#include <cmath>

#include "link/text_format.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::measure {

std::optional<EditedValue> EditedValueOf(int screen) {
    switch (screen) {
        case frame::kScreenCoeffGamma:
            return EditedValue::kSigmaGamma;
        case frame::kScreenCoeffNeutron:
            return EditedValue::kSigmaNeutron;
        case frame::kScreenThreshold:
            return EditedValue::kDoseRate1;
        case frame::kScreenThreshold2:
            return EditedValue::kDoseRate2;
        case frame::kScreenDoseThreshold:
            return EditedValue::kDose;
        default:
            return std::nullopt;
    }
}

bool IsThreshold(EditedValue value) {
    return value != EditedValue::kSigmaGamma && value != EditedValue::kSigmaNeutron;
}

link::Threshold ThresholdOf(EditedValue value) {
    switch (value) {
        case EditedValue::kDoseRate2:
            return link::Threshold::kDoseRate2;
        case EditedValue::kDose:
            return link::Threshold::kDose;
        // Coefficients end up here too, so ask IsThreshold first.
        default:
            return link::Threshold::kDoseRate1;
    }
}

std::string EditText(EditedValue value, double stored, bool roentgen) {
    if (!IsThreshold(value))
        return link::FormatText("%.1f", stored);
    // A stored 0.5 gives "0.0005", or "0.05" in roentgen units.
    const double milli = stored / 1000.0;
    return roentgen ? link::FormatText("%.2f", milli * 100.0) : link::FormatText("%.4f", milli);
}

std::optional<double> ParseTypedNumber(const QString& text) {
    QString number = text.trimmed();
    number.replace(',', '.');
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double ClampCoefficient(double typed) {
    return std::clamp(typed, kLowestCoefficient, kHighestCoefficient);
}

// Clamps in the unit typed, then converts. A typed 0 for kKindGm becomes 0.0001 and is stored as
// 0.1; the roentgen limit 999000 and the sievert limit 9990 both give 9990000.
double ThresholdFromTyped(double typed, int kind, bool roentgen) {
    const bool inInstrument = kind == state::kKindGm;
    double milli = 0;
    if (roentgen) {
        milli =
            std::clamp(typed, inInstrument ? 0.01 : 0.05, inInstrument ? 999000.0 : 7000.0) * 0.01;
    } else {
        milli = std::clamp(typed, inInstrument ? 0.0001 : 0.0005, inInstrument ? 9990.0 : 70.0);
    }
    return milli * 1000.0;
}

}  // namespace qarn::measure
