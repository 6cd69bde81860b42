#pragma once

// The screens of the identification front-end, one definition each, and
// their registration.

#include "ui/frame/screen_definition.h"

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

frame::ScreenDefinition IsotopeLibraryScreen();          // 19
frame::ScreenDefinition QuickIdentificationScreen();     // 26
frame::ScreenDefinition ReportOptionsScreen();           // 30
frame::ScreenDefinition ViewLibraryScreen();             // 31
frame::ScreenDefinition ReportScreen();                  // 32
frame::ScreenDefinition SimpleModeSettingsScreen();      // 41
frame::ScreenDefinition IdentificationSettingsScreen();  // 42

// Adds the screens and provides the program's one Identification.
void RegisterIdentificationScreens(frame::Services& services);

}  // namespace qarn::spectrum
