#pragma once

// The value editor of the search coefficients and the thresholds (screens
// 16, 17, 18, 45, 46): what each edits, how the value is shown in the edit,
// and how a typed value is read, clamped and converted.

#include <QString>
#include <optional>
#include <string>

#include "link/commands.h"

namespace qarn::measure {

enum class EditedValue { kSigmaGamma, kSigmaNeutron, kDoseRate1, kDoseRate2, kDose };

// The value a screen of the editor edits; nothing for any other screen.
std::optional<EditedValue> EditedValueOf(int screen);
bool IsThreshold(EditedValue value);
link::Threshold ThresholdOf(EditedValue value);

inline constexpr double kLowestCoefficient = 1.0;
inline constexpr double kHighestCoefficient = 9.9;

// The value as the edit shows it: a coefficient with one decimal; a
// threshold (uSv/h or uSv) in mSv/h or mSv with four decimals, in mR/h or
// mR with two.
std::string EditText(EditedValue value, double stored, bool roentgen);

// A decimal number as typed: a point or a comma before the decimals;
// nothing when the text is no number.
std::optional<double> ParseTypedNumber(const QString& text);

double ClampCoefficient(double typed);
// A threshold typed in the display unit, clamped there for the instrument
// kind, in uSv/h (or uSv): kinds 3 and 4 from 0.0005 to 70 mSv/h (0.05 to
// 7000 mR/h), kind 8 from 0.0001 to 9990 mSv/h (0.01 to 999 000 mR/h).
double ThresholdFromTyped(double typed, int kind, bool roentgen);

}  // namespace qarn::measure
