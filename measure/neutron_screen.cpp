// Neutron registration (23): the neutrons counted and the time they were
// counted in, every second, for instruments with a neutron channel.

#include "link/commands.h"
#include "link/status_reading.h"
#include "measure/measure_controls.h"
#include "measure/measure_screens.h"
#include "measure/screen_layout.h"
#include "platform/gui/main_window.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

using frame::PollResult;
using frame::Services;

constexpr int kTextNeutronCount = 40138;  // "NEUTRON COUNT"
constexpr int kTextTime = 40172;          // "TIME"
constexpr int kTextSeconds = 40206;       // "sec"
constexpr int kCountTitle = 60103;
constexpr int kSecondsLabel = 60105;
constexpr int kTimeTitle = 60107;
constexpr int kClearStatistic = 20001;

// The two value labels are created empty. Step finds them by id and fills them, so their ids must
// stay the same in both places, while the titles get their text here once.
bool Paint(Services& services) {
    kit::ScreenControls& controls = services.Controls();
    const int width = platform::kScreenWidth;
    AddLabelAt(controls, kCountTitle, services.Text(kTextNeutronCount), {0, 10, width, 34},
               kit::kFont18Bold, 'c');
    AddLabelAt(controls, kNeutronCount, {}, {0, 40, width, 100}, kit::kFont48Bold, 'c');
    AddLabelAt(controls, kTimeTitle, services.Text(kTextTime), {0, 120, width, 144},
               kit::kFont18Bold, 'c');
    AddLabelAt(controls, kNeutronTime, {}, {0, 150, 160, 196}, kit::kFont34Bold, 'r');
    AddLabelAt(controls, kSecondsLabel, services.Text(kTextSeconds), {166, 162, width, 186},
               kit::kFont18Bold);
    return services.BuildControls();
}

// Failures end in kFailed, while a good reading and an error reply both end in kRearm, which keeps
// this screen polling.
PollResult Step(Services& services) {
    state::ProgramState& program = services.Program();
    std::optional<link::InstrumentCommands> commands = services.Commands();
    // The mode is checked before anything is sent, so an instrument that has left the neutron mode
    // is not asked for neutron data.
    if (program.instrumentMode != state::kModeNeutron || !commands)
        return PollResult::kFailed;
    const link::Reply reply = commands->ReadNeutronInfo();
    if (!reply) {
        // Only a link that is down clears the mode; after another failure, the program still takes
        // the instrument to be in neutron mode.
        if (reply.Failure() == link::LinkFailure::kLinkDown)
            program.instrumentMode = state::kModeNone;
        return PollResult::kFailed;
    }
    const link::RegistrationReading reading = link::ParseRegistration(*reply);
    // An error reply is still an answer over a working link, so polling goes on and the labels
    // keep their last values.
    if (reading.result == link::StatusResult::kErrorReply)
        return PollResult::kRearm;
    if (reading.result != link::StatusResult::kRead)
        return PollResult::kFailed;
    // The text is replaced only when it differs, so an unchanged count does not touch the label
    // each second.
    kit::SetTextIfChanged(services.Controls().ById(kNeutronCount), QString::number(reading.counts));
    kit::SetTextIfChanged(services.Controls().ById(kNeutronTime),
                          QString::number(reading.Seconds()));
    return PollResult::kRearm;
}

bool Handle(Services& services, const platform::Message& message) {
    if (message.kind != platform::MessageKind::Command || message.id != kClearStatistic)
        return false;
    // Without a command channel the reset is skipped, yet the message still counts as handled. The
    // labels are not cleared here: they follow with the next successful reading.
    if (std::optional<link::InstrumentCommands> commands = services.Commands())
        commands->ResetNeutronStatistics();
    return true;
}

}  // namespace

frame::ScreenDefinition NeutronScreen() {
    return {.number = frame::kScreenNeutron,
            .name = "neutron registration",
            .pollIntervalMs = 1000,
            .root = true,
            .handler = frame::ScreenHandler::kNeutron,
            .pollStep = frame::PollStep::kNeutron,
            .menu =
                [](const kit::MenuBarState& s) {
                    return kit::MenuAndModeKeys(s, kit::NeutronPopup(s));
                },
            .paint = Paint,
            .handle = Handle,
            .poll = Step,
            .modeMenu = true};
}

}  // namespace qarn::measure
