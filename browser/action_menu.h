#pragma once

#include <cstdint>

#include "platform/gui/menu_model.h"

namespace qarn::browser {

// Commands of the browser window (the ids of their texts).
enum BrowserCommand {
    kCommandOk = 40011,
    kCommandExit = 40012,
    kCommandSpectrum = 40014,
    kCommandIdentify = 40015,
    kCommandGetFile = 40017,
    kCommandBack = 40018,
    kCommandGetPhoto = 40019,
    kCommandMeasurement = 40020,
    kCommandUpdate = 40022,
    kCommandHome = 40023,
    kCommandLogin = 40032,
    kCommandCreateReport = 40033,
    kCommandCallAdviser = 40034,
};

// The soft keys of the browser window: "OK" on the left, the ACTION popup on
// the right with the items the menu flags allow, in their fixed order. "Get
// photo..." is greyed while no camera is available.
platform::MenuBarModel BrowserMenuBar(uint16_t menuFlags, bool cameraAvailable, int languageOffset);

}  // namespace qarn::browser
