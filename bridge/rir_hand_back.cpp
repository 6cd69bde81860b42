/*
 * Answers the browser's measure and identify requests from two sources: the dose rate from a
 * status read off the instrument on the spot, the identification from results the program already
 * holds. The dose-rate text is returned for the caller to pass to the bridge, while the
 * identification goes to the bridge from here.
 */
#include "bridge/rir_hand_back.h"

#include "bridge/bridge_log.h"
#include "bridge/reporting_bridge.h"
#include "link/status_reading.h"
#include "measure/dose_format.h"
#include "spectrum/identification.h"
#include "spectrum/reported_nuclides.h"
#include "ui/frame/services.h"

namespace qarn::bridge {

std::optional<std::u16string> DoseRateForRir(frame::Services& services) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    // Having commands is not enough: without a connection nothing is read.
    if (!commands || !services.Connected())
        return std::nullopt;
    const link::Reply reply = commands->ReadInfo();
    if (!reply) {
        qCWarning(lcBridge, "no dose rate for the RIR server: %s",
                  link::FailureText(reply.Failure()));
        return std::nullopt;
    }
    state::ProgramState& program = services.Program();
    const link::StatusReading reading = link::ParseStatus(
        *reply, {.dose = true, .requireSearch = false}, program.instrumentKind, program.settings);
    // A status that was read may still carry no dose, so both are checked before the dereference
    // below.
    if (reading.result != link::StatusResult::kRead || !reading.dose) {
        qCWarning(lcBridge, "no dose rate for the RIR server: the status names none");
        return std::nullopt;
    }
    return measure::DoseRateText(reading.dose->doseRate, program.settings.measureValue == 1,
                                 program.languageBase)
        .toStdU16String();
}

void HandBackIdentification(frame::Services& services, ReportingBridge& bridge) {
    // Without commands the stop is skipped, and the identification is handed back all the same.
    if (std::optional<link::InstrumentCommands> commands = services.Commands())
        commands->SetSearchMode();
    services.Program().accumulationGoal = state::kGoalNone;
    std::u16string summary;
    // Nothing identified: every category empty, so the form is left as it is.
    if (!spectrum::BuildCategorySummary(services, summary))
        summary = spectrum::CategorySummaryText({});
    bridge.HandBack(summary, BrowserData::kIdentification);
}

}  // namespace qarn::bridge
