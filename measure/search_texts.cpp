/*
 * Turns readings into label texts by testing in a fixed order: the blink phase first, so that an
 * overload in alarm blinks as well, then the limit, then the number format.
 */
#include "measure/search_texts.h"

#include "link/text_format.h"

namespace qarn::measure {

QString GammaRateText(uint32_t countRate, bool alarm, bool blinkOff, const QString& overload) {
    if (alarm && blinkOff)
        return {};
    const bool overloaded = alarm ? countRate >= kGammaOverload : countRate > kGammaOverload;
    if (overloaded)
        return overload;
    // Only counts up to 9989 get here, so the cast to int cannot overflow and four digits suffice.
    return QString::fromStdString(link::FormatText("%.4d", int(countRate)));
}

QString NeutronRateText(double countRate, bool alarm, bool blinkOff, const QString& overload) {
    if (alarm && blinkOff)
        return {};
    if (countRate > kNeutronOverload)
        return overload;
    return QString::fromStdString(link::FormatText(countRate < 100 ? "%2.2f" : "%3.1f", countRate));
}

QString ErrorText(int percent) {
    return QString::fromStdString(link::FormatText("%.2d%%", percent));
}

}  // namespace qarn::measure
