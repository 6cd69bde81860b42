#include "bridge/reporting_commands.h"

#include "bridge/reporting_bridge.h"
#include "bridge/rir_hand_back.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::bridge {

namespace {

bool SearchScreen(int screen) {
    return screen == frame::kScreenSearch || screen == frame::kScreenSearchSwitched;
}

// "Send to RIR": the dose rate for the measure request; on the simple-mode
// search also the identification for the identify request.
void SendToRir(frame::Services& services, ReportingBridge& bridge, int screen) {
    const state::ProgramState& program = services.Program();
    if (!program.settings.enableRir)
        return;
    const bool simpleSearch = SearchScreen(screen) && program.SimpleMode();
    if (program.startRequest == state::kStartMeasure &&
        (screen == frame::kScreenDoseRate || simpleSearch)) {
        if (std::optional<std::u16string> doseRate = DoseRateForRir(services))
            bridge.HandBack(*doseRate, BrowserData::kMeasurement);
    } else if (program.startRequest == state::kStartIdentify && simpleSearch) {
        HandBackIdentification(services, bridge);
    }
}

}  // namespace

bool ReportingCommand(frame::Services& services, ReportingBridge& bridge, int screen, int command) {
    if (screen != frame::kScreenDoseRate && !SearchScreen(screen))
        return false;
    if (command != kit::kCmdSendToRir)
        return false;
    SendToRir(services, bridge, screen);
    return true;
}

}  // namespace qarn::bridge
