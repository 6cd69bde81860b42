/*
 * Decides, tick by tick, whether a screen starts a report, and moves the alarm state that this
 * decision rests on. An alarm takes the state out of idle, RunSendingTriggers turns it into a job
 * and marks it sent, and ApplyRepeatRule can arm it again later. Ticks count milliseconds while
 * the periods in the settings are seconds, so comparisons go through Passed.
 */
#include "measure/sending_triggers.h"

#include "measure/measurement_state.h"
#include "measure/reporting.h"
#include "ui/frame/services.h"

namespace qarn::measure {

namespace {

// The limit is inclusive: for 60 seconds, 59999 ms is too early and 60000 ms passes. Widening
// before the multiplication keeps a large setting from overflowing 32 bits.
bool Passed(int64_t now, int64_t since, uint32_t seconds) {
    return now - since >= int64_t{seconds} * 1000;
}

// The measurement record is on its way: the state waits for the next alarm.
void StartMeasurement(MeasurementReporting& reporting, MeasurementState& state, int64_t now) {
    state.lastMeasurementSendTick = now;
    state.sending = AlarmSending::kSent;
    state.lastReportTick = now;
    reporting.StartMeasurementJob();
}

}  // namespace

bool ReportRunning(frame::Services& services) {
    const MeasurementReporting* reporting = services.Find<MeasurementReporting>();
    return reporting && reporting->ReportRunning();
}

void NoteSearchAlarm(MeasurementState& state) {
    if (state.sending == AlarmSending::kIdle)
        state.sending = AlarmSending::kSearchAlarm;
}

// The first alarm wins: while a search alarm is pending or a report is marked sent, this changes
// nothing.
void NoteMeasurementAlarm(MeasurementState& state) {
    if (state.sending == AlarmSending::kIdle)
        state.sending = AlarmSending::kMeasurementAlarm;
}

void ApplyRepeatRule(frame::Services& services, MeasurementState& state, int64_t now) {
    const state::Settings& settings = services.Settings();
    if (state.sending == AlarmSending::kSent && settings.repeatOnMeasurementAlarm &&
        Passed(now, state.lastReportTick, settings.repeatMeasurementOnAlarmTimeout))
        state.sending = AlarmSending::kMeasurementAlarm;
}

bool RunSendingTriggers(frame::Services& services, MeasurementState& state, SendingScreen screen,
                        int64_t now) {
    const state::Settings& settings = services.Settings();
    MeasurementReporting* reporting = services.Find<MeasurementReporting>();
    if (!settings.enableGps || !reporting)
        return true;
    const bool measurementAlarm =
        settings.sendOnMeasurementAlarm && state.sending == AlarmSending::kMeasurementAlarm;
    const bool searchAlarm =
        settings.sendOnSearchAlarm && state.sending == AlarmSending::kSearchAlarm;
    const bool alarmToSend = screen == SendingScreen::kDoseRate ? measurementAlarm
                             : screen == SendingScreen::kAdvancedSearch
                                 ? searchAlarm
                                 : measurementAlarm || searchAlarm;
    // While a report is running the state is left alone, so the alarm stays pending and a later
    // tick sends it.
    if (alarmToSend && settings.sendMeasurement && !reporting->ReportRunning()) {
        // In the simple mode the spectrum record follows the alarm's measurement.
        if (screen == SendingScreen::kSimpleSearch)
            reporting->ScheduleSpectrumSend(int(settings.spectrumSendWait));
        StartMeasurement(*reporting, state, now);
    }
    // Only the periodic sends below depend on this switch; alarms have been served already.
    if (!settings.autoSend)
        return true;
    if (screen == SendingScreen::kSimpleSearch && settings.sendSpectrum &&
        settings.spectrumSendInterval &&
        Passed(now, state.lastSpectrumSendTick, settings.spectrumSendInterval) &&
        !reporting->ReportRunning()) {
        // On failure no time has been moved yet, so the spectrum is still due at the next tick.
        if (!reporting->TakeSpectrumSnapshot())
            return false;
        // Moving the measurement time as well keeps the periodic measurement below from falling
        // due in this same tick.
        state.lastMeasurementSendTick = now;
        state.lastSpectrumSendTick = now;
        state.sending = AlarmSending::kSent;
        state.lastReportTick = now;
        reporting->StartPeriodicSpectrumJob();
    }
    if (settings.sendMeasurement && settings.measurementSendInterval &&
        Passed(now, state.lastMeasurementSendTick, settings.measurementSendInterval) &&
        !reporting->ReportRunning())
        StartMeasurement(*reporting, state, now);
    return true;
}

}  // namespace qarn::measure
