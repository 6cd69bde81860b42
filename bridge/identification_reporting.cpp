/*
 * Passes the call on to the hand-back only while RIR is enabled and the current start request is
 * to identify; otherwise it silently does nothing.
 */
#include "bridge/identification_reporting.h"

#include "bridge/reporting_bridge.h"
#include "bridge/rir_hand_back.h"
#include "ui/frame/services.h"

namespace qarn::bridge {

void IdentificationReportingOfBridge::SendToRir(frame::Services& services) {
    const state::ProgramState& program = services.Program();
    if (program.settings.enableRir && program.startRequest == state::kStartIdentify)
        HandBackIdentification(services, m_bridge);
}

}  // namespace qarn::bridge
