// The count-rate check before an accumulation (24): the gamma count rate
// every second with its statistic and the count-rate bar; OK starts the
// accumulation in the instrument, CANCEL goes back to the search.

#include <QWidget>

#include "link/commands.h"
#include "link/status_reading.h"
#include "link/text_format.h"
#include "platform/gui/main_window.h"
#include "platform/shell/shell_api.h"
#include "spectrum/accumulation.h"
#include "spectrum/count_rate_bar.h"
#include "spectrum/spectrum_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {

namespace {

using frame::PollResult;
using frame::Services;

constexpr int kTextGammaCount = 40137;
constexpr int kTextCps = 40139;
constexpr int kTextWarningCaption = 40112;
constexpr int kTextHighRateQuestion = 40207;
constexpr int kStartCommandsPauseMs = 100;

// Sets the rectangle by its edges, not by width and height, and gives back the same description,
// so that a control can be added and placed in one expression.
kit::ControlDescription& Place(kit::ControlDescription& d, int left, int top, int right, int bottom,
                               int font) {
    d.left = left;
    d.top = top;
    d.right = right;
    d.bottom = bottom;
    d.font = kit::SharedFont(font);
    return d;
}

// Lays out fixed texts under id 0 and gives ids to the controls that change, which Step finds
// again by those ids on each poll. The rate and statistic labels start empty.
bool Paint(Services& services) {
    kit::ScreenControls& controls = services.Controls();
    constexpr int w = platform::kScreenWidth;
    Place(controls.AddLabel(0, services.Text(kTextGammaCount), 'c'), 0, 6, w, 30, kit::kFont18Bold);
    Place(controls.AddLabel(kPreAccumulationRate, {}, 'r'), 0, 40, 160, 100, kit::kFont48Bold);
    Place(controls.AddLabel(0, services.Text(kTextCps)), 166, 46, w, 70, kit::kFont18Bold);
    Place(controls.AddLabel(kPreAccumulationStatistic, {}), 166, 74, w, 98, kit::kFont18Bold);
    kit::ControlDescription& bar = controls.Add('s');
    bar.id = kCountRateBarControl;
    bar.paint = PaintCountRateBar;
    Place(bar, 10, 120, w - 10, 150, kit::kFont18Bold);
    Place(controls.AddLabel(kCountRateLabel, {}, 'c'), 0, 158, w, 182, kit::kFont18Bold);
    // The controls are built before the bar is first shown; a rate of 0 gives the bar and its
    // label a defined state until the first poll brings a reading.
    if (!services.BuildControls()) {
        return false;
    }
    ShowCountRateBar(services, controls.ById(kCountRateBarControl), controls.ById(kCountRateLabel),
                     0);
    return true;
}

// One poll: asks the instrument for its status, stores the gamma count rate and refreshes the
// labels and the bar. A missing or error reply is passed over with kRearm; a lost link, or a reply
// without a gamma reading, ends in kFailed.
PollResult Step(Services& services, SpectrumState& spectrum) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands) {
        return PollResult::kFailed;
    }
    state::ProgramState& program = services.Program();
    const link::Reply reply = commands->ReadInfo();
    if (!reply) {
        // A link that is down also clears the instrument mode, unlike a reply that merely failed
        // to come.
        if (reply.Failure() == link::LinkFailure::kLinkDown) {
            program.instrumentMode = state::kModeNone;
            return PollResult::kFailed;
        }
        return PollResult::kRearm;  // no reply this time: the next tick asks again
    }
    const link::StatusReading reading =
        link::ParseStatus(*reply, {.gamma = true}, program.instrumentKind, program.settings);
    if (reading.result == link::StatusResult::kErrorReply) {
        return PollResult::kRearm;
    }
    if (reading.result != link::StatusResult::kRead || !reading.gamma) {
        return PollResult::kFailed;
    }
    const int countRate = static_cast<int>(reading.gamma->countRateInt);
    // Start reads this rate to decide on its warning, and ResetSpectrum keeps it when it clears
    // the record.
    spectrum.record.countRate = countRate;
    kit::ScreenControls& controls = services.Controls();
    // Padded to at least four digits, so 57 shows as 0057; the statistic below is padded to two,
    // so 7 shows as 07%.
    kit::SetTextIfChanged(controls.ById(kPreAccumulationRate),
                          QString::fromStdString(link::FormatText("%.4d", countRate)));
    kit::SetTextIfChanged(
        controls.ById(kPreAccumulationStatistic),
        QString::fromStdString(link::FormatText("%.2d%%", reading.gamma->errorPercent)));
    ShowCountRateBar(services, controls.ById(kCountRateBarControl), controls.ById(kCountRateLabel),
                     countRate);
    return PollResult::kRearm;
}

// The mode command of the instrument mode the accumulation runs in: both
// the accumulation and the one for the auto-calibration start it.
bool RepeatModeCommand(link::InstrumentCommands& commands, int instrumentMode) {
    // In other modes nothing is sent, and that counts as success, so that Start goes on.
    if (instrumentMode == state::kModeSpectrum ||
        instrumentMode == state::kModeAutoCalibrationAccumulation) {
        return commands.StartAccumulation();
    }
    return true;
}

// Runs on OK: question, start command, pause, repeated command, reset, next screen. Each early
// return leaves this screen open. The spectrum is reset only after the commands have succeeded, so
// a refusal or a failed start leaves the previous spectrum state as it was.
void Start(Services& services, SpectrumState& spectrum) {
    // The question is asked only from full scale upwards, using the rate of the last successful
    // poll; an answer other than Yes cancels the start.
    if (spectrum.record.countRate >= kCountRateFullScale &&
        services.ModalMessageBox(services.Text(kTextHighRateQuestion),
                                 services.Text(kTextWarningCaption),
                                 QARN_MB_YESNO | QARN_MB_ICONWARNING) != QARN_ID_YES) {
        return;
    }
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands || !commands->StartAccumulation()) {
        return;
    }
    // Gives the instrument time between the two mode commands.
    commands->Wait(kStartCommandsPauseMs);
    if (!RepeatModeCommand(*commands, services.Program().instrumentMode)) {
        return;
    }
    // The goal chooses the screen; a goal without one leaves the reset done and this screen open.
    if (const std::optional<int> next =
            ResetSpectrum(spectrum, services.Program().accumulationGoal)) {
        services.Screens().Open(*next);
    }
}

// The mode is set back to search before the search screen opens, so that the screen finds it
// already in place.
void Cancel(Services& services) {
    services.Program().instrumentMode = state::kModeSearch;
    services.Screens().Open(frame::kScreenSearch);
}

}  // namespace

// The handlers capture the shared pointer by value, so the spectrum state lives at least as long
// as they do.
frame::ScreenDefinition AccumulationStartScreen(std::shared_ptr<SpectrumState> spectrum) {
    return {.number = frame::kScreenPreAccumulation,
            .name = "count before accumulation",
            .pollIntervalMs = 1000,
            .pollStep = frame::PollStep::kPreAccumulation,
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = frame::SoftKeys([spectrum](Services& s) { Start(s, *spectrum); }, Cancel),
            .poll = [spectrum](Services& s) { return Step(s, *spectrum); }};
}

}  // namespace qarn::spectrum
