/*
 * Turns a count rate into a bar width, a colour and a text. ShowCountRateBar stores the rate as a
 * property of the bar control and asks for a repaint; PaintCountRateBar reads the property back
 * and works out the bar anew, so the two share nothing but that property.
 */
#include "spectrum/count_rate_bar.h"

#include <QPainter>
#include <QWidget>

#include "ui/frame/services.h"
#include "ui/kit/controls.h"
#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {

namespace {

constexpr int kTextLowRate = 40208;
constexpr int kTextHighRate = 40209;
constexpr int kTextNormalRate = 40210;
constexpr const char* kRateProperty = "qarnCountRate";

const QColor kRed(255, 0, 0);
const QColor kYellow(255, 239, 0);
const QColor kGreen(0, 255, 0);

}  // namespace

CountRateBar CountRateBarFor(int countRate, int controlWidth) {
    if (countRate <= 0) {
        return {.width = 0, .colour = kRed, .textId = kTextLowRate};
    }
    // The product is taken in 64 bits so that a high rate cannot overflow an int; 250 counts per
    // second in a control 200 pixels wide give 250 * 200 / 1000 = 50.
    const int width =
        static_cast<int>(static_cast<int64_t>(countRate) * controlWidth / kCountRateFullScale);
    if (countRate < 100) {
        return {width, kRed, kTextLowRate};
    }
    if (countRate < 150) {
        return {width, kYellow, kTextLowRate};
    }
    if (countRate <= 400) {
        return {width, kGreen, kTextNormalRate};
    }
    if (countRate <= 533) {
        return {width, kYellow, kTextHighRate};
    }
    return {width, kRed, kTextHighRate};
}

void PaintCountRateBar(QPainter& painter, QWidget& control) {
    painter.fillRect(control.rect(), kit::kScreenBackground);
    const CountRateBar bar =
        CountRateBarFor(control.property(kRateProperty).toInt(), control.width());
    if (bar.width > 0) {
        painter.fillRect(QRect(0, 0, bar.width, control.height()), bar.colour);
    }
}

void ShowCountRateBar(frame::Services& services, QWidget* bar, QWidget* label, int countRate) {
    if (bar) {
        bar->setProperty(kRateProperty, countRate);
        bar->update();
    }
    // The text does not depend on the width, so without a bar control a width of 0 serves.
    const CountRateBar shown = CountRateBarFor(countRate, bar ? bar->width() : 0);
    kit::SetTextIfChanged(label, services.Text(shown.textId));
}

}  // namespace qarn::spectrum
