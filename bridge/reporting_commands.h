#pragma once

// "Send to RIR" and "Send to ORNET" of the search (9, 10) and dose-rate (22)
// screens, whose handlers leave these items to the bridge.

namespace qarn::frame {
class Services;
}

namespace qarn::bridge {

class ReportingBridge;

// Carries the item out on the screen; false for a screen or command that is
// not the bridge's.
bool ReportingCommand(frame::Services& services, ReportingBridge& bridge, int screen, int command);

}  // namespace qarn::bridge
