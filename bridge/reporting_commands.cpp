#include "bridge/reporting_commands.h"

#include "bridge/measurement_reporting.h"
#include "bridge/reporting_bridge.h"
#include "bridge/rir_hand_back.h"
#include "measure/measurement_state.h"
#include "platform/clock/clock.h"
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

// A menu send has started: the alarm send state waits for the next alarm.
void NoteMenuSend(frame::Services& services, bool measurement, bool spectrum) {
    measure::MeasurementState* state = services.Find<measure::MeasurementState>();
    if (!state)
        return;
    const int64_t now = platform::TheClock().TickCount();
    if (measurement) {
        state->lastMeasurementSendTick = now;
        state->sending = measure::AlarmSending::kSent;
        state->lastReportTick = now;
    }
    if (spectrum)
        state->lastSpectrumSendTick = now;
}

// "Send to ORNET": the measurement record; on the simple-mode search the
// record with both, after a spectrum snapshot when the spectrum goes too.
void SendToOrnet(frame::Services& services, ReportingBridge& bridge, int screen) {
    const state::Settings& settings = services.Settings();
    if (!settings.enableGps)
        return;
    const bool measurement = settings.sendMeasurement != 0;
    if (SearchScreen(screen) && services.Program().SimpleMode()) {
        const bool spectrum = settings.sendSpectrum != 0;
        if ((!measurement && !spectrum) || (spectrum && !bridge.TakeSnapshot()))
            return;
        if (bridge.StartSending(SendKind::kBoth, true, MeasurementValue(services),
                                bridge.SnapshotWriter()))
            NoteMenuSend(services, measurement, spectrum);
    } else if (measurement &&
               bridge.StartSending(SendKind::kMeasurement, true, MeasurementValue(services))) {
        NoteMenuSend(services, true, false);
    }
}

}  // namespace

bool ReportingCommand(frame::Services& services, ReportingBridge& bridge, int screen, int command) {
    if (screen != frame::kScreenDoseRate && !SearchScreen(screen))
        return false;
    if (command == kit::kCmdSendToRir)
        SendToRir(services, bridge, screen);
    else if (command == kit::kCmdSendToOrnet)
        SendToOrnet(services, bridge, screen);
    else
        return false;
    return true;
}

}  // namespace qarn::bridge
