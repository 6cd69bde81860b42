#pragma once

// The count-rate indicator of the screen before an accumulation: a bar whose
// full scale is 1000 counts per second, with a colour and a word for the
// rate.

#include <QColor>

class QPainter;
class QWidget;

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

inline constexpr int kCountRateFullScale = 1000;  // counts per second

struct CountRateBar {
    int width = 0;  // pixels from the left edge; 0: no bar
    QColor colour;
    int textId = 0;  // "low count rate", "normal count rate", "hight count rate"
};

// The bar for a rate in a control of the width; past the full scale the bar
// runs beyond the control's edge (and is clipped there).
CountRateBar CountRateBarFor(int countRate, int controlWidth);

// The painter of the bar control: the screen background, then the bar of
// the rate ShowCountRateBar gave it last.
void PaintCountRateBar(QPainter& painter, QWidget& control);

// Shows the rate on the bar control and its word on the label.
void ShowCountRateBar(frame::Services& services, QWidget* bar, QWidget* label, int countRate);

}  // namespace qarn::spectrum
