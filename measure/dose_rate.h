#pragma once

// The dose-rate update that the dose-rate screen (22) and the simple-mode
// search share: the dose rate for reporting, the measurement alarm against
// the first threshold with its tone and colour, the shown value or the
// dose-rate bar, the accumulated dose of kind 8, and the sends of screen 22.

#include <QColor>

#include "link/status_reading.h"

class QPainter;

namespace qarn::frame {
class Services;
}

namespace qarn::measure {

struct MeasurementState;

// Where the update runs.
enum class DoseRateScreen { kDoseRate, kSimpleSearch };

void DoseRateUpdate(frame::Services& services, MeasurementState& state,
                    const link::DoseReading& dose, DoseRateScreen screen);

// Whether a dose rate is above the first threshold ("Gamma thres", uSv/h);
// exactly at it is no alarm.
bool AboveThreshold(double svPerHour, double thresholdMicroSvPerHour);

// The dose-rate bar for a value and a threshold in the same unit: green up
// to 75 % of the threshold, yellow up to it, red beyond; the threshold sits
// at two thirds of the width. Right edges in pixels; nothing without both.
struct DoseRateBarExtent {
    int green = 0;
    int yellow = 0;
    int red = 0;
};
DoseRateBarExtent DoseRateBar(double value, double threshold, int width);

inline const QColor kBarGreen(0, 255, 0);
inline const QColor kBarYellow(255, 255, 0);
inline const QColor kBarRed(255, 0, 0);

// Clears the control and draws the bar.
void PaintDoseRateBar(QPainter& painter, double value, double threshold, int width, int height);

}  // namespace qarn::measure
