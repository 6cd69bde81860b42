#pragma once

// The reporting the quick identification screen asks for, as the bridge
// carries it out.

#include "spectrum/identification_reporting.h"

namespace qarn::bridge {

class ReportingBridge;

class IdentificationReportingOfBridge final : public spectrum::IdentificationReporting {
  public:
    explicit IdentificationReportingOfBridge(ReportingBridge& bridge) : m_bridge(bridge) {}
    // "Send to RIR" answers the identify request with the category summary.
    void SendToRir(frame::Services& services) override;

  private:
    ReportingBridge& m_bridge;
};

}  // namespace qarn::bridge
