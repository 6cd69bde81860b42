#pragma once

namespace qarn::app {

// The settings screens of the frame: the password screen (13), the settings
// menu (14), the languages screen (33) and the settings lock (35), with the
// lock check that guards several settings.

// Control identifiers the screens' users and tests refer to.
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

// True when the settings are unlocked; otherwise tells the user so on the
// modal screen and gives false.
bool LockCheck();

void RegisterSettingsScreens();

}  // namespace qarn::app
