// The gamma dose-rate measurement (22): the dose rate with its error and
// unit, the accumulated dose of kind 8, polled every second.

#include "link/commands.h"
#include "measure/dose_rate.h"
#include "measure/measure_controls.h"
#include "measure/measure_screens.h"
#include "measure/measurement_state.h"
#include "measure/screen_layout.h"
#include "platform/clock/clock.h"
#include "platform/gui/main_window.h"
#include "platform/shell/shell_api.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

using frame::PollResult;
using frame::Services;

constexpr int kTextTitle = 40140;      // "MEASUREMENT GAMMA"
constexpr int kTextDoseTitle = 40367;  // "DE value"
constexpr int kTextWarning = 40112;    // "Warning!"
constexpr int kTextClearDose = 40371;  // "Do you want to clear accumulated DE value?"

enum Command : int {
    kClearStatistic = 20001,
    kThreshold = 20002,
    kDoseThreshold = 20005,
    kClearDose = 20006,
    kThreshold2 = 20007,
};

// Lays out the labels and, once they are built, resets the state for a new measurement. The value,
// unit and error labels start empty and carry ids instead of 0. The value is right-aligned in a
// box ending at x 160 and its unit starts at 166, so the two stay side by side however long the
// number is.
bool Paint(Services& services, MeasurementState& state) {
    kit::ScreenControls& controls = services.Controls();
    const int width = platform::kScreenWidth;
    AddLabelAt(controls, 0, services.Text(kTextTitle), {0, 6, width, 30}, kit::kFont18Bold, 'c');
    // The lambda holds a plain reference, so the state must outlive this label. The shared pointer
    // captured in the closures of DoseRateScreen is what keeps it alive.
    AddLabelAt(controls, kDoseRateValue, {}, {0, 40, 160, 100}, kit::kFont48Bold, 'r').alarm =
        [&state] { return state.doseRateAlarm.on; };
    AddLabelAt(controls, kDoseRateUnit, {}, {166, 46, width, 70}, kit::kFont18Bold);
    AddLabelAt(controls, kDoseRateError, {}, {166, 74, width, 98}, kit::kFont18Bold);
    if (services.Program().instrumentKind == state::kKindGm) {
        AddLabelAt(controls, 0, services.Text(kTextDoseTitle), {0, 120, width, 142},
                   kit::kFont18Bold, 'c');
        AddLabelAt(controls, kDoseValue, {}, {0, 148, 160, 190}, kit::kFont34Bold, 'r');
        AddLabelAt(controls, kDoseUnit, {}, {166, 156, width, 180}, kit::kFont18Bold);
    }
    // A failed build returns before the state is touched, so sending and both ticks keep their old
    // values.
    if (!services.BuildControls())
        return false;
    state.sending = AlarmSending::kIdle;
    // One clock reading serves both ticks, so they start exactly equal.
    const int64_t now = platform::TheClock().TickCount();
    state.measurementStartTick = now;
    state.lastMeasurementSendTick = now;
    return true;
}

// Asks the instrument for its status once and passes the dose part on to DoseRateUpdate. The blink
// is toggled before any check, so it changes on every call, including those that fail.
PollResult Step(Services& services, MeasurementState& state) {
    state.ToggleBlink();
    state::ProgramState& program = services.Program();
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (program.instrumentMode != state::kModeDoseRate || !commands)
        return PollResult::kFailed;
    const link::Reply reply = commands->ReadInfo();
    if (!reply) {
        // Only a link that is down clears the mode; the next call then stops at the mode check
        // above without sending a request. After other failures the mode stays, and a later call
        // can ask again.
        if (reply.Failure() == link::LinkFailure::kLinkDown)
            program.instrumentMode = state::kModeNone;
        return PollResult::kFailed;
    }
    const link::StatusReading reading =
        link::ParseStatus(*reply, {.dose = true}, program.instrumentKind, program.settings);
    // An error reply still counts as an answer: polling is rearmed and this reading is skipped
    // without an update.
    if (reading.result == link::StatusResult::kErrorReply)
        return PollResult::kRearm;
    // A reply can be read and still carry no dose, so both are checked before the dose is
    // dereferenced below.
    if (reading.result != link::StatusResult::kRead || !reading.dose)
        return PollResult::kFailed;
    DoseRateUpdate(services, state, *reading.dose, DoseRateScreen::kDoseRate);
    return PollResult::kRearm;
}

// Returns true for each command id it knows, even when the kind or an absent link means nothing is
// done; false leaves the message unhandled.
bool Handle(Services& services, const platform::Message& message) {
    if (message.kind != platform::MessageKind::Command)
        return false;
    std::optional<link::InstrumentCommands> commands = services.Commands();
    const bool kindGm = services.Program().instrumentKind == state::kKindGm;
    switch (message.id) {
        case kClearStatistic:
            if (commands)
                commands->ResetStatistics();
            return true;
        case kThreshold:
            services.Screens().Open(frame::kScreenThreshold);
            return true;
        case kThreshold2:
            if (kindGm)
                services.Screens().Open(frame::kScreenThreshold2);
            return true;
        case kDoseThreshold:
            if (kindGm)
                services.Screens().Open(frame::kScreenDoseThreshold);
            return true;
        case kClearDose:
            // The conditions are tested from left to right, so the question appears only for this
            // kind with commands at hand, and the dose is cleared only after Yes.
            if (kindGm && commands &&
                services.ModalMessageBox(services.Text(kTextClearDose), services.Text(kTextWarning),
                                         QARN_MB_YESNO | QARN_MB_ICONQUESTION) == QARN_ID_YES)
                commands->ClearDose();
            return true;
        default:
            return false;
    }
}

}  // namespace

// The paint and poll closures each hold a share of the state, so it lives as long as either of
// them. Handle needs only the services and is passed as a plain function.
frame::ScreenDefinition DoseRateScreen(std::shared_ptr<MeasurementState> state) {
    return {
        .number = frame::kScreenDoseRate,
        .name = "dose-rate measurement",
        .pollIntervalMs = 1000,
        .root = true,
        .handler = frame::ScreenHandler::kDoseRate,
        .pollStep = frame::PollStep::kDoseRate,
        .menu =
            [](const kit::MenuBarState& s) { return kit::MenuAndModeKeys(s, kit::DosePopup(s)); },
        .paint = [state](Services& services) { return Paint(services, *state); },
        .handle = Handle,
        .poll = [state](Services& services) { return Step(services, *state); },
        .modeMenu = true};
}

}  // namespace qarn::measure
