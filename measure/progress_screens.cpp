// The progress screens: the built-in calibration after a settings reset (6)
// and the instrument's own calibration (7) and test (8), each a label and a
// progress bar that the poll step moves.

#include <QProgressBar>
#include <ctime>

#include "link/builtin_calibration.h"
#include "link/settings_image.h"
#include "measure/connection.h"
#include "measure/measure_controls.h"
#include "measure/measure_screens.h"
#include "measure/screen_layout.h"
#include "platform/clock/clock.h"
#include "platform/gui/main_window.h"
#include "platform/text/text8.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

using frame::PollResult;
using frame::Services;

constexpr int kTextCalibration = 40118;  // "Calibration"
constexpr int kTextTest = 40119;         // "Test"
constexpr int kPercentRange = 100;

// Both kinds of progress share this layout. The range must match what the poll step later passes
// to SetProgress: 100 for a percentage, or the number of calibration steps for the built-in
// calibration.
bool Paint(Services& services, int textId, int range) {
    kit::ScreenControls& controls = services.Controls();
    // The label's height comes from its text.
    AddLabelAt(controls, kProgressLabel, services.Text(textId), {0, 90, platform::kScreenWidth, 90},
               kit::kFont18Bold, 'c');
    Place(controls.AddField(kProgressBar, 'g'), {10, 130, platform::kScreenWidth - 10, 150}).extra =
        range;
    return services.BuildControls();
}

void SetProgress(Services& services, int value) {
    // The cast gives null when the control is missing or is no progress bar, and the value is then
    // dropped.
    if (auto* bar = qobject_cast<QProgressBar*>(services.Controls().ById(kProgressBar)))
        bar->setValue(value);
}

// Asks the instrument for its mode and maps the answer to a poll result: kRearm while a test or
// calibration runs, kFailed once it is over or the instrument no longer answers as expected.
PollResult ProgressStep(Services& services, Connection& connection) {
    const link::ModeReading reading = connection.ReadMode(services, true);
    switch (reading.result) {
        case link::ModeResult::kErrorReply:
            return PollResult::kRearm;
        case link::ModeResult::kNoReply:
        case link::ModeResult::kNotDriven:
            // Both the kind and the mode are forgotten, so no later step takes the instrument for
            // a known one on the strength of old values.
            services.Program().instrumentKind = state::kKindNone;
            services.Program().instrumentMode = state::kModeNone;
            return PollResult::kFailed;
        case link::ModeResult::kDriven:
            break;
    }
    // A reading without a mode counts as kModeNone and therefore ends the progress screen too.
    const int mode = reading.mode.value_or(state::kModeNone);
    // Another live mode: the test or calibration is over.
    if (mode != state::kModeTest && mode != state::kModeCalibration)
        return PollResult::kFailed;
    // The label follows the mode the instrument reports, not the screen number it was painted for.
    // If the test screen is open and a calibration is reported, the text changes to the
    // calibration's.
    kit::SetTextIfChanged(
        services.Controls().ById(kProgressLabel),
        services.Text(mode == state::kModeCalibration ? kTextCalibration : kTextTest));
    // A reading without a progress value puts the bar at 0.
    SetProgress(services, int(reading.progress.value_or(0)));
    return PollResult::kRearm;
}

PollResult BuiltInCalibrationStep(Services& services, Connection& connection) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands)
        return PollResult::kFailed;
    // The image is built anew on each poll and is gone at its end. What must last from one poll to
    // the next is in connection.Calibration().
    link::SettingsImage image(*commands, services.Files().backupFolder,
                              platform::ToText8(services.Settings().deviceName));
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::TheClock().Now());
    const link::StepOutcome outcome = link::BuiltInCalibrationStep(
        connection.Calibration(), services.Instrument(), image, *commands, now);
    // The bar is set after the step has run, so it shows the position reached in this poll,
    // including the last one.
    SetProgress(services, connection.Calibration().step);
    // Finished, or not calibrating at all: the connection step takes over.
    return outcome == link::StepOutcome::kContinue ? PollResult::kRearm : PollResult::kFailed;
}

}  // namespace

frame::ScreenDefinition ProgressScreen(int number, std::shared_ptr<Connection> connection) {
    // Any number other than kScreenTest gets the calibration name and label.
    const bool test = number == frame::kScreenTest;
    return {
        .number = number,
        .name = test ? "test progress" : "calibration progress",
        .pollIntervalMs = 100,
        .root = true,
        .handler = frame::ScreenHandler::kProgress,
        .pollStep = frame::PollStep::kProgress,
        .menu = kit::NoKeys,
        .paint =
            [test](Services& services) {
                return Paint(services, test ? kTextTest : kTextCalibration, kPercentRange);
            },
        .poll = [connection](Services& services) { return ProgressStep(services, *connection); }};
}

frame::ScreenDefinition BuiltInCalibrationScreen(std::shared_ptr<Connection> connection) {
    return {
        .number = frame::kScreenBuiltInCalibration,
        .name = "built-in calibration progress",
        .pollIntervalMs = 100,
        .root = true,
        .keepsTitleOverride = true,
        .handler = frame::ScreenHandler::kConnection,
        .pollStep = frame::PollStep::kBuiltInCalibration,
        .menu = kit::NoKeys,
        .paint =
            [](Services& services) {
                // Here the bar counts steps, not percent, so its range is the number of steps.
                return Paint(services, kTextCalibration, link::kBuiltInCalibrationSteps);
            },
        .poll = [connection](
                    Services& services) { return BuiltInCalibrationStep(services, *connection); }};
}

}  // namespace qarn::measure
