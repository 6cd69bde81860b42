// The gamma dose-rate measurement (22): the dose rate with its error and
// unit, the accumulated dose of kind 8, polled every second.

#include "link/commands.h"
#include "measure/dose_rate.h"
#include "measure/measure_controls.h"
#include "measure/measure_screens.h"
#include "measure/measurement_state.h"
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

kit::ControlDescription& Place(kit::ControlDescription& d, int left, int top, int right, int bottom,
                               int font) {
    d.left = left;
    d.top = top;
    d.right = right;
    d.bottom = bottom;
    d.font = kit::SharedFont(font);
    return d;
}

bool Paint(Services& services, MeasurementState& state) {
    kit::ScreenControls& controls = services.Controls();
    Place(controls.AddLabel(0, services.Text(kTextTitle), 'c'), 0, 6, platform::kScreenWidth, 30,
          kit::kFont18Bold);
    kit::ControlDescription& value =
        Place(controls.AddLabel(kDoseRateValue, {}, 'r'), 0, 40, 160, 100, kit::kFont48Bold);
    value.alarm = [&state] { return state.doseRateAlarm.on; };
    Place(controls.AddLabel(kDoseRateUnit, {}), 166, 46, platform::kScreenWidth, 70,
          kit::kFont18Bold);
    Place(controls.AddLabel(kDoseRateError, {}), 166, 74, platform::kScreenWidth, 98,
          kit::kFont18Bold);
    if (services.Program().instrumentKind == state::kKindGm) {
        Place(controls.AddLabel(0, services.Text(kTextDoseTitle), 'c'), 0, 120,
              platform::kScreenWidth, 142, kit::kFont18Bold);
        Place(controls.AddLabel(kDoseValue, {}, 'r'), 0, 148, 160, 190, kit::kFont34Bold);
        Place(controls.AddLabel(kDoseUnit, {}), 166, 156, platform::kScreenWidth, 180,
              kit::kFont18Bold);
    }
    if (!services.BuildControls())
        return false;
    state.sending = AlarmSending::kIdle;
    const int64_t now = platform::TheClock().TickCount();
    state.measurementStartTick = now;
    state.lastMeasurementSendTick = now;
    return true;
}

PollResult Step(Services& services, MeasurementState& state) {
    state.ToggleBlink();
    state::ProgramState& program = services.Program();
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (program.instrumentMode != state::kModeDoseRate || !commands)
        return PollResult::kFailed;
    const link::Reply reply = commands->ReadInfo();
    if (!reply) {
        if (reply.Failure() == link::LinkFailure::kLinkDown)
            program.instrumentMode = state::kModeNone;
        return PollResult::kFailed;
    }
    const link::StatusReading reading =
        link::ParseStatus(*reply, {.dose = true}, program.instrumentKind, program.settings);
    if (reading.result == link::StatusResult::kErrorReply)
        return PollResult::kRearm;
    if (reading.result != link::StatusResult::kRead || !reading.dose)
        return PollResult::kFailed;
    DoseRateUpdate(services, state, *reading.dose, DoseRateScreen::kDoseRate);
    return PollResult::kRearm;
}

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
