// The value editor (16, 17, 18, 45, 46): the value read from the instrument
// or the program on entry, typed anew, clamped and written back.

#include <QLineEdit>

#include "link/commands.h"
#include "measure/dose_format.h"
#include "measure/measure_controls.h"
#include "measure/measure_screens.h"
#include "measure/value_editor.h"
#include "platform/gui/main_window.h"
#include "platform/shell/shell_api.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

using frame::Services;

// The texts of the editor by their number in the program's text table, fetched through
// Services::Text when they are shown.
constexpr int kTextCoeffGamma = 40197;     // "Coefficient n for gamma search"
constexpr int kTextCoeffNeutron = 40198;   // "Coefficient n for neutron search"
constexpr int kTextThreshold = 40199;      // "Threshold for gamma measurement"
constexpr int kTextDoseThreshold = 40372;  // "DE threshold for gamma measurement"
constexpr int kTextErrorCaption = 40117;   // "Error!"
constexpr int kTextRepeat = 40267;         // "Error! Try to repeat the operation."

// The title, the text in the edit and the reading of the typed number all take the unit from here,
// so that a number is read in the unit it was shown in.
bool Roentgen(const Services& services) {
    return services.Program().settings.measureValue == 1;
}

// The unit in the title is always the milli one, since EditText shows a threshold in mSv or mR and
// ThresholdFromTyped expects it typed that way. The coefficients have no unit, and the dose takes
// a dose unit where the two rate thresholds take a dose-rate unit.
QString Title(const Services& services, EditedValue value) {
    const bool roentgen = Roentgen(services);
    switch (value) {
        case EditedValue::kSigmaGamma:
            return services.Text(kTextCoeffGamma);
        case EditedValue::kSigmaNeutron:
            return services.Text(kTextCoeffNeutron);
        case EditedValue::kDose:
            return services.Text(kTextDoseThreshold) + ", " +
                   services.Text(DoseUnitText(UnitClass::kMilli, roentgen));
        default:
            return services.Text(kTextThreshold) + ", " +
                   services.Text(DoseRateUnitText(UnitClass::kMilli, roentgen));
    }
}

// The default branch stands for the three thresholds; the coefficients must be dealt with before
// it, because they have no threshold to pass to ReadThreshold.
std::optional<double> ReadValue(link::InstrumentCommands& commands, EditedValue value) {
    switch (value) {
        case EditedValue::kSigmaGamma:
            return commands.ReadSigmaGamma();
        case EditedValue::kSigmaNeutron:
            return commands.ReadSigmaNeutron();
        default:
            return commands.ReadThreshold(ThresholdOf(value));
    }
}

// Gives false before any control is added when there is no connection or the value cannot be read,
// so the edit never appears with a made-up number in it.
bool Paint(Services& services, EditedValue value) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands || !services.Connected())
        return false;
    const std::optional<double> stored = ReadValue(*commands, value);
    if (!stored)
        return false;
    kit::ScreenControls& controls = services.Controls();
    kit::ControlDescription& title = controls.AddLabel(kEditorTitle, Title(services, value), 'c');
    title.font = kit::SharedFont(kit::kFont16Bold);
    controls.AddField(kEditorValue, 'e',
                      QString::fromStdString(EditText(value, *stored, Roentgen(services))));
    // AddLabel and AddField work on descriptions, so the edit is looked up after the controls are
    // built.
    const bool built = services.BuildControls();
    // Ready for the new value: what is typed replaces the one shown.
    if (auto* edit = qobject_cast<QLineEdit*>(controls.ById(kEditorValue))) {
        edit->setFocus();
        edit->selectAll();
    }
    return built;
}

void ShowError(Services& services) {
    services.MessageBox(services.Text(kTextRepeat), services.Text(kTextErrorCaption),
                        QARN_MB_OK | QARN_MB_ICONERROR);
}

// The number is checked before the instrument is asked for anything. A coefficient and a threshold
// then part ways: the first leads to a new calibration, the second to saved settings.
void Accept(Services& services, EditedValue value) {
    const std::optional<double> typed = ParseTypedNumber(services.Controls().TextOf(kEditorValue));
    if (!typed) {
        // Nothing is written: the old value stays and the screen waits for a number.
        ShowError(services);
        return;
    }
    // The link may have gone since the screen was painted; then there is nothing to write to, and
    // the editor closes.
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands) {
        services.Screens().GoBack();
        return;
    }
    state::ProgramState& program = services.Program();
    if (!IsThreshold(value)) {
        // Out-of-range numbers are clamped rather than refused: 12 is sent as 9.9 and 0.5 as 1.0.
        const double sigma = ClampCoefficient(*typed);
        const bool put = value == EditedValue::kSigmaGamma ? commands->PutSigmaGamma(sigma)
                                                           : commands->PutSigmaNeutron(sigma);
        if (put) {
            // The instrument calibrates its search anew with the coefficient.
            program.instrumentMode = state::kModeCalibration;
            if (commands->StartCalibration()) {
                // The editor gives way to the connection screen while the calibration runs, hence
                // the return before GoBack.
                services.Screens().Open(frame::kScreenConnectionFirst);
                return;
            }
        }
        // Reached when the instrument did not take the coefficient or the calibration did not
        // start.
        services.Screens().GoBack();
        return;
    }
    // The clamping needs the instrument kind and the display unit, and the result is in uSv/h or
    // uSv: 0.1 typed in mSv/h and 10 typed in mR/h both give 100.
    const double threshold = ThresholdFromTyped(*typed, program.instrumentKind, Roentgen(services));
    // The settings are saved after the instrument has taken the threshold, not before, so a failed
    // write does not save them. The editor closes either way.
    if (commands->PutThreshold(ThresholdOf(value), threshold))
        services.SaveSettings();
    else
        ShowError(services);
    services.Screens().GoBack();
}

}  // namespace

frame::ScreenDefinition ValueEditorScreen(int number) {
    // A number that belongs to no editor screen falls back to the gamma coefficient.
    const EditedValue value = EditedValueOf(number).value_or(EditedValue::kSigmaGamma);
    // Indexed by the value of EditedValue, so the order must follow the enumerators; a new
    // enumerator needs its name at the same position.
    const char* names[] = {"coefficient n, gamma", "coefficient n, neutron",
                           "first dose-rate threshold", "second dose-rate threshold",
                           "dose threshold"};
    // The lambdas hold a copy of the value, because they are called long after this function has
    // returned.
    return {.number = number,
            .name = names[int(value)],
            .readsValueFirst = true,
            .handler = frame::ScreenHandler::kValueEditor,
            .menu = kit::OkCancelKeys,
            .paint = [value](Services& services) { return Paint(services, value); },
            .handle = frame::SoftKeys([value](Services& services) { Accept(services, value); },
                                      frame::GoBack)};
}

}  // namespace qarn::measure
