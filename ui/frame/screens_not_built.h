#pragma once

#include <vector>

#include "ui/frame/screen_definition.h"

namespace qarn::frame {

// The screens of the catalogue that no folder defines yet, with their facts
// and their keys, so that navigation and the menus already know them. A
// screen is built by moving its entry into the screen's own definition.
const std::vector<ScreenDefinition>& ScreensNotBuilt();

}  // namespace qarn::frame
