/*
 * Applies one dose reading to the measurement state and the controls, and computes and paints the
 * dose-rate bar. The update decides the alarm first, because the tone, the blinking, the sending
 * state and the colour of the value all follow from it. In the graph view it only stores the value
 * and threshold in the state and requests a repaint; otherwise it fills the labels.
 */
#include "measure/dose_rate.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "measure/alarm_sound.h"
#include "measure/dose_format.h"
#include "measure/measure_controls.h"
#include "measure/measurement_state.h"
#include "measure/search_texts.h"
#include "measure/sending_triggers.h"
#include "measure/value_labels.h"
#include "platform/clock/clock.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

// The tone of a measurement alarm on a threshold of 0 (which the settings never keep).
constexpr double kStrengthWithoutThreshold = 100;

}  // namespace

// Compares in Sv/h, so the display unit has no influence on the alarm.
bool AboveThreshold(double svPerHour, double thresholdMicroSvPerHour) {
    return svPerHour > thresholdMicroSvPerHour * 1e-6;
}

void DoseRateUpdate(frame::Services& services, MeasurementState& state,
                    const link::DoseReading& dose, DoseRateScreen screen) {
    const state::ProgramState& program = services.Program();
    const state::Settings& settings = program.settings;
    const bool roentgen = settings.measureValue == 1;
    const int64_t now = platform::TheClock().TickCount();
    // While a report runs, this update leaves the dose rate for reporting unchanged.
    if (!ReportRunning(services))
        state.SetDoseRateForReporting(dose.doseRate);

    const double scale = roentgen ? 100.0 : 1.0;
    const double shown = dose.doseRate * scale;
    // Scaled like the shown value, so their ratio is the same in both unit systems: 0.5 uSv/h
    // against 0.25 gives 50 / 25 = 2 in roentgen too.
    const double threshold = settings.gammaThres * scale * 1e-6;
    const FormattedDose formatted = FormatDoseRate(dose.doseRate, roentgen);
    QString value = QString::fromStdString(formatted.number);
    const bool alarm = AboveThreshold(dose.doseRate, settings.gammaThres);
    if (alarm) {
        NoteMeasurementAlarm(state);
        PlayAlarmTone(services, threshold > 0 ? shown / threshold : kStrengthWithoutThreshold);
        // In the off phase of the blinking the label gets an empty text; the unit and error labels
        // stay.
        if (state.BlinkOff())
            value.clear();
        ApplyRepeatRule(services, state, now);
    } else if (screen == DoseRateScreen::kDoseRate) {
        // Without an alarm, the dose-rate screen turns only kSent back to idle and skips the
        // repeat rule; the search applies that rule with or without an alarm.
        if (state.sending == AlarmSending::kSent)
            state.sending = AlarmSending::kIdle;
    } else {
        ApplyRepeatRule(services, state, now);
    }
    // Must precede ShowValue, which takes this alarm state.
    state.doseRateAlarm.Set(alarm);

    if (screen == DoseRateScreen::kSimpleSearch && state.view == SearchView::kGraph) {
        // Stored before update(), which in Qt only schedules the painting for later.
        state.barDoseRate = shown;
        state.barThreshold = threshold;
        if (QWidget* bar = services.Controls().ById(kDoseRateBar))
            bar->update();
    } else {
        ShowValue(services, kDoseRateValue, value, state.doseRateAlarm, kTextGammaAlarm);
        SetLabel(services, kDoseRateError, ErrorText(dose.errorPercent));
        SetLabel(services, kDoseRateUnit,
                 services.Text(DoseRateUnitText(formatted.unitClass, roentgen)));
    }
    // The dose is optional in the reading, and its unit class is chosen apart from that of the
    // rate.
    if (screen == DoseRateScreen::kDoseRate && program.instrumentKind == state::kKindGm &&
        dose.dose) {
        const FormattedDose accumulated = FormatDose(*dose.dose, roentgen);
        SetLabel(services, kDoseValue, QString::fromStdString(accumulated.number));
        SetLabel(services, kDoseUnit, services.Text(DoseUnitText(accumulated.unitClass, roentgen)));
    }
    if (screen == DoseRateScreen::kDoseRate)
        RunSendingTriggers(services, state, SendingScreen::kDoseRate, now);
}

DoseRateBarExtent DoseRateBar(double value, double threshold, int width) {
    // A NaN or infinite ratio also gives the empty bar, as NaN has no defined conversion to int.
    if (value == 0 || threshold == 0 || width <= 0 || !std::isfinite(value / threshold))
        return {};
    const double reference = 2.0 / 3.0 * width;
    // With width 300 the threshold lies at 200 and yellow starts at 150. A value of 0.9 times the
    // threshold gives length 180: green 150, yellow 180, red 0. Twice the threshold is clamped to
    // 300: green 150, yellow 200, red 300.
    const int length = int(std::clamp(reference / threshold * value, 0.0, double(width)));
    const int yellowFrom = int(0.75 * reference);
    DoseRateBarExtent bar;
    bar.green = std::min(length, yellowFrom);
    if (length >= yellowFrom)
        bar.yellow = std::min(length, int(reference));
    if (length >= int(reference))
        bar.red = std::min(length, width);
    return bar;
}

void PaintDoseRateBar(QPainter& painter, double value, double threshold, int width, int height) {
    painter.fillRect(0, 0, width, height, kit::kGraphBackground);
    const DoseRateBarExtent bar = DoseRateBar(value, threshold, width);
    painter.fillRect(0, 0, bar.green, height, kBarGreen);
    // An edge that was not reached is 0, so this test also prevents a negative width.
    if (bar.yellow > bar.green)
        painter.fillRect(bar.green, 0, bar.yellow - bar.green, height, kBarYellow);
    if (bar.red > bar.yellow)
        painter.fillRect(bar.yellow, 0, bar.red - bar.yellow, height, kBarRed);
}

}  // namespace qarn::measure
