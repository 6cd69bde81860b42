#pragma once

#include <functional>

#include "ui/frame/screen_definition.h"

namespace qarn::frame {

using KeyAction = std::function<void(Services&)>;

// The handler of a screen whose two soft keys are plain keys: the first key
// (OK, SELECT) runs `first`, the second (CANCEL, BACK) runs `second`; a key
// without an action is left to the frame.
HandleFunction SoftKeys(KeyAction first, KeyAction second);

// The usual second key: back to the previous screen.
void GoBack(Services& services);

}  // namespace qarn::frame
