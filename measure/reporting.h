#pragma once

// What the measurement screens ask of the reporting bridge: the sending
// worker's jobs and the spectrum record that follows an alarm. The bridge
// implements it and provides it as a typed slot; without it nothing is sent.

namespace qarn::measure {

class MeasurementReporting {
  public:
    virtual ~MeasurementReporting() = default;

    // Whether the sending worker is sending a report now.
    virtual bool ReportRunning() const = 0;
    // The sending worker with the measurement record (the dose rate for reporting).
    virtual void StartMeasurementJob() = 0;
    // The sending worker with the periodic record of the simple mode: the
    // measurement and the spectrum snapshot.
    virtual void StartPeriodicSpectrumJob() = 0;
    // Takes the spectrum snapshot that the next spectrum record carries;
    // false when it could not be taken (nothing is sent then).
    virtual bool TakeSpectrumSnapshot() = 0;
    // Timer 3: the spectrum record follows an alarm record after `seconds`.
    virtual void ScheduleSpectrumSend(int seconds) = 0;
    // The GPS transfer library loaded again when "Enable GPS" is set (a
    // settings screen that closed it is left).
    virtual void ReopenGpsTransfer() = 0;
};

}  // namespace qarn::measure
