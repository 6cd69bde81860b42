#pragma once

// The strip of six 16x16 status images of the menu bar: 0 the program's
// emblem, 1 no GPS fix, 2 GPS fix, 3 connecting or connected, 4 last transfer
// failed, 5 last transfer succeeded (the QARN_ICON_* values of the shell API).

#include <QPixmap>

namespace qarn::platform {

constexpr int kStatusIconSize = 16;
constexpr int kStatusIconCount = 6;

// The whole strip, 96x16 handheld pixels, drawn for the given device pixel ratio.
QPixmap StatusIconStrip(qreal devicePixelRatio);

// One image of the strip; an index outside 0..5 gives a null pixmap.
QPixmap StatusIconImage(int image, qreal devicePixelRatio);

// What an image shows, for accessibility tools ("GPS fix", ...); empty outside 0..5.
QString StatusIconName(int image);

}  // namespace qarn::platform
