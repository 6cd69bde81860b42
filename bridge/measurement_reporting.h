#pragma once

// The reporting the measurement screens ask for (their sending triggers and
// the communication settings), as the bridge carries it out.

#include <cstdint>

#include "measure/reporting.h"

namespace qarn::frame {
class Services;
}

namespace qarn::bridge {

class ReportingBridge;

// The measurement value of a record: the dose rate for reporting that the
// search and dose-rate steps keep (Sv/h times 100 000 000); 0 without them.
uint32_t MeasurementValue(const frame::Services& services);

class MeasurementReportingOfBridge final : public measure::MeasurementReporting {
  public:
    MeasurementReportingOfBridge(frame::Services& services, ReportingBridge& bridge)
        : m_services(services), m_bridge(bridge) {}

    bool ReportRunning() const override;
    void StartMeasurementJob() override;
    void StartPeriodicSpectrumJob() override;
    bool TakeSpectrumSnapshot() override;
    void ScheduleSpectrumSend(int seconds) override;
    void ReopenGpsTransfer() override;

  private:
    frame::Services& m_services;
    ReportingBridge& m_bridge;
};

}  // namespace qarn::bridge
