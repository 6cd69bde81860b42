#pragma once

// The frame's own screens, which belong to no measurement or spectrum
// subsystem: the password screen (13), the settings menu (14), the power
// screen (20), the about screen (21), the languages screen (33) and the
// settings lock (35), and the modal pseudo-screen (1) the table holds itself.

#include <string>

#include "ui/frame/screen_definition.h"

namespace qarn::frame {

// Control identifiers the screens' users and tests refer to.
constexpr int kPasswordLabel = 60321;
constexpr int kPasswordEdit = 60322;
constexpr int kNewPasswordEdit = 60324;
constexpr int kConfirmPasswordEdit = 60326;
constexpr int kLockLabel = 60320;
constexpr int kSettingsMenuTitle = 60541;
constexpr int kSettingsMenuList = 60540;
constexpr int kLanguageLabel = 60270;
constexpr int kLanguageEnglishButton = 60271;
constexpr int kLanguageRussianButton = 60272;
constexpr int kLanguagePolishButton = 60273;
constexpr int kLanguageNote = 60274;
constexpr int kInstrumentPowerLabel = 60550;
constexpr int kInstrumentPowerBar = 60551;
constexpr int kInstrumentPowerText = 60552;
constexpr int kHandheldPowerLabel = 60553;
constexpr int kHandheldPowerBar = 60554;
constexpr int kHandheldPowerText = 60555;
constexpr int kAboutLabel = 60001;

// The program's version, "3.9".
std::string ProgramVersion();

// Adds the frame's screens to the services' screen table.
void RegisterFrameScreens(Services& services);

// Each screen's definition, in its own file.
ScreenDefinition PasswordScreen();
ScreenDefinition SettingsMenuScreen();
ScreenDefinition PowerScreen();
ScreenDefinition AboutScreen();
ScreenDefinition LanguagesScreen();
ScreenDefinition LockScreen();

}  // namespace qarn::frame
