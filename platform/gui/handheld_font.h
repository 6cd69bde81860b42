#pragma once

// The handheld's font "Tahoma", given by its line height in pixels: the
// family that stands in for it at the same line heights.

#include <QFont>

namespace qarn::platform {

inline constexpr const char* kFontFamily = "DejaVu Sans";

// A font of the stand-in family whose line is `height` pixels high, as the
// handheld's font of that height was.
QFont FontOfHeight(int height, int weight);

}  // namespace qarn::platform
