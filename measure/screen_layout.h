#pragma once

// Controls of the measurement screens at a place of their own, in handheld
// pixels, instead of one below the other.

#include <QString>

#include "ui/kit/controls.h"

namespace qarn::measure {

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

kit::ControlDescription& Place(kit::ControlDescription& control, const Box& box);

// A label in the screen's colours with a shared font (kit::SharedFontId).
kit::ControlDescription& AddLabelAt(kit::ScreenControls& controls, int id, const QString& text,
                                    const Box& box, int font, char align = 'l');

}  // namespace qarn::measure
