/*
 * Forwards the sending requests of the measurement side to the shared bridge and keeps no state
 * beyond its two references. The measurement value is read when a job starts, so a record carries
 * the dose rate of that moment.
 */
#include "bridge/measurement_reporting.h"

#include <algorithm>

#include "bridge/reporting_bridge.h"
#include "measure/measurement_state.h"
#include "ui/frame/services.h"

namespace qarn::bridge {

uint32_t MeasurementValue(const frame::Services& services) {
    const measure::MeasurementState* state = services.Find<measure::MeasurementState>();
    // A negative dose rate counts as 0; cast directly to unsigned, -1 would become 4294967295.
    return state ? uint32_t(std::max<int32_t>(0, state->doseRateForReporting)) : 0;
}

bool MeasurementReportingOfBridge::ReportRunning() const {
    return m_bridge.SendingRunning();
}

void MeasurementReportingOfBridge::StartMeasurementJob() {
    // The false marks an automatic send, which StartSending drops while another send runs.
    m_bridge.StartSending(SendKind::kMeasurement, false, MeasurementValue(m_services));
}

void MeasurementReportingOfBridge::StartPeriodicSpectrumJob() {
    // SnapshotWriter copies the snapshot at this point, so TakeSpectrumSnapshot has to come before
    // this call.
    m_bridge.StartSending(SendKind::kBoth, false, MeasurementValue(m_services),
                          m_bridge.SnapshotWriter());
}

bool MeasurementReportingOfBridge::TakeSpectrumSnapshot() {
    return m_bridge.TakeSnapshot();
}

void MeasurementReportingOfBridge::ScheduleSpectrumSend(int seconds) {
    m_bridge.ScheduleSpectrumSend(seconds);
}

void MeasurementReportingOfBridge::ReopenGpsTransfer() {
    m_bridge.OpenGpsTransfer();
}

}  // namespace qarn::bridge
