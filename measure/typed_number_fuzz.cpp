// Fuzzer of the value editor's reading of what the user types: every input is
// the edit's text (UTF-8), read as a number and taken as each value the editor
// edits, for each instrument kind and unit system. Beyond not crashing: a
// number read is finite; a coefficient is clamped to its range; a threshold
// lands in the range of its kind, and its edit text reads back as the same
// threshold to the edit's last decimal.

#include <QString>
#include <cmath>
#include <cstdint>
#include <optional>

#include "measure/value_editor.h"
#include "state/program_state.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::measure {
namespace {

// The threshold range in uSv/h (or uSv) of an instrument kind.
bool InRange(double threshold, int kind) {
    const double lowest = kind == state::kKindGm ? 0.1 : 0.5;
    const double highest = kind == state::kKindGm ? 9990000.0 : 70000.0;
    // The roentgen bounds come out of a multiplication: allow its rounding.
    return threshold >= lowest * (1 - 1e-12) && threshold <= highest * (1 + 1e-12);
}

void ReadTypedText(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<double> typed = ParseTypedNumber(text);
    if (!typed) {
        return;
    }
    test::FuzzCheck(std::isfinite(*typed));
    const double coefficient = ClampCoefficient(*typed);
    test::FuzzCheck(coefficient >= kLowestCoefficient && coefficient <= kHighestCoefficient);
    for (EditedValue value :
         {EditedValue::kSigmaGamma, EditedValue::kDoseRate1, EditedValue::kDose}) {
        for (int kind : {state::kKindGamma, state::kKindGm}) {
            for (bool roentgen : {false, true}) {
                if (!IsThreshold(value)) {
                    const auto shown = ParseTypedNumber(
                        QString::fromStdString(EditText(value, coefficient, roentgen)));
                    test::FuzzCheck(shown && std::abs(*shown - coefficient) <= 0.05 + 1e-9);
                    continue;
                }
                const double threshold = ThresholdFromTyped(*typed, kind, roentgen);
                test::FuzzCheck(InRange(threshold, kind));
                const auto shown =
                    ParseTypedNumber(QString::fromStdString(EditText(value, threshold, roentgen)));
                test::FuzzCheck(shown.has_value());
                const double back = ThresholdFromTyped(*shown, kind, roentgen);
                // Half the last decimal shown: 0.00005 mSv or 0.005 mR, 0.05 uSv either way.
                test::FuzzCheck(InRange(back, kind) &&
                                std::abs(back - threshold) <= 0.05 + threshold * 1e-12);
            }
        }
    }
}

}  // namespace
}  // namespace qarn::measure

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::measure::ReadTypedText(data, size);
    return 0;
}
