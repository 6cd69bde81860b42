#include "platform/gui/handheld_font.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace qarn::platform {

QFont FontOfHeight(int height, int weight) {
    QFont font(kFontFamily);
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    // The handheld gave fonts by their line height; Qt sizes them by the em.
    constexpr int kProbe = 100;
    font.setPixelSize(kProbe);
    const qreal lineAtProbe = QFontMetricsF(font).height();
    const int pixelSize = std::max(1, int(std::lround(height * kProbe / lineAtProbe)));
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace qarn::platform
