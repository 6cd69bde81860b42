#pragma once

// What the measurement screens keep between their ticks: the two history
// rings, the alarms shown, the blink phase, the alarm-to-sending state, the
// dose rate for reporting, the background the search alarm tone is judged
// against, and the automation of the simple mode. The program has one,
// owned by the measurement screens and provided as a typed slot; the
// reporting bridge reads the sending state and the dose rate from it.

#include <atomic>
#include <cstdint>

#include "measure/history_ring.h"

namespace qarn::measure {

// The view selector of the search screens.
enum class SearchView : int { kNumbers = 0, kGraph = 1 };

enum class AlarmSending : int {
    kIdle = 0,
    kSearchAlarm = 1,       // a search alarm has occurred
    kMeasurementAlarm = 2,  // a measurement alarm has occurred, or a repeat is due
    kSent = 3,              // a report has been sent; waiting
};

// An alarm shown on a value label, with its state at the tick before, so
// that the label is repainted when it changes.
struct ShownAlarm {
    bool on = false;
    bool before = false;

    // Sets the state of this tick; true when it differs from the last one.
    bool Set(bool now) {
        before = on;
        on = now;
        return on != before;
    }
};

struct SimpleModeAutomation {
    // "Sound off" and what it switched off.
    bool soundOff = false;
    uint32_t savedPdaSound = 0;
    uint32_t savedInstrumentSound = 0;
    uint32_t savedVibro = 0;
    int64_t lastAlarmTick = 0;
    // An alarm started an identification; cleared once "Alarm ID Wait" has passed.
    bool identificationLatch = false;
    int64_t lastConditionTick = 0;
    int64_t lastPeriodicIdentificationTick = 0;
};

struct MeasurementState {
    HistoryRing gammaRing;
    HistoryRing neutronRing;
    SearchView view = SearchView::kNumbers;

    ShownAlarm gammaAlarm;
    ShownAlarm neutronAlarm;
    ShownAlarm doseRateAlarm;
    // Toggled at every search and dose-rate tick; in alarm the value shows
    // only in the on phase.
    bool blinkOn = true;

    AlarmSending sending = AlarmSending::kIdle;
    int64_t lastReportTick = 0;  // when the state last became kSent
    int64_t lastMeasurementSendTick = 0;
    int64_t lastSpectrumSendTick = 0;
    int64_t measurementStartTick = 0;  // screen 22 entered

    // The dose rate in hundredths of uSv/h (Sv/h x 1e8, truncated), refreshed
    // while no report is being sent; the sending worker reads it.
    std::atomic<int32_t> doseRateForReporting{0};
    // Half the count rate of the last reading without gamma alarm; -1 until one came.
    int backgroundEstimate = -1;

    // What the dose-rate bar of the simple-mode graph shows, in display units.
    double barDoseRate = 0;
    double barThreshold = 0;

    SimpleModeAutomation automation;

    // "reset_stat": both rings start again.
    void ClearRings() {
        gammaRing.Clear();
        neutronRing.Clear();
    }
    void ToggleBlink() { blinkOn = !blinkOn; }
    bool BlinkOff() const { return !blinkOn; }
    // Sv/h as the reporting value.
    void SetDoseRateForReporting(double svPerHour);
};

// The strength of the gamma search alarm tone: the integer count rate over
// the background estimate (integer division). A background not known yet,
// or below 2 cps (an estimate of 0), counts as 1 cps.
int GammaAlarmStrength(uint32_t countRate, int backgroundEstimate);

}  // namespace qarn::measure
