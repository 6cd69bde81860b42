#pragma once

#include <string_view>

#include "state/settings.h"

namespace qarn::frame {

// Password and settings-lock rules of the password (13) and lock (35)
// screens and of LockCheck. The screens show the texts named here.

inline constexpr int kTextWarningCaption = 40112;        // "Warning!"
inline constexpr int kTextErrorCaption = 40117;          // "Error!"
inline constexpr int kTextEnterPassword = 40177;         // "Enter password:"
inline constexpr int kTextIncorrectPassword = 40178;     // "Incorrect password!"
inline constexpr int kTextLockLabel = 40257;             // "Setting is currently %s. For %s ..."
inline constexpr int kTextLocked = 40258;                // "locked"
inline constexpr int kTextUnlockAction = 40259;          // "unlock"
inline constexpr int kTextUnlocked = 40260;              // "unlocked"
inline constexpr int kTextLockAction = 40261;            // "lock"
inline constexpr int kTextNewPassword = 40262;           // "New password:"
inline constexpr int kTextConfirmPassword = 40263;       // "Confirm password:"
inline constexpr int kTextIncorrectNewPassword = 40264;  // "Incorrect new password!"
inline constexpr int kTextSettingLocked = 40265;         // "Setting is currently locked. ..."

// The user's password ("Pwd") or the master password setting, compared
// exactly.
bool PasswordAccepted(const state::Settings& settings, std::u16string_view entered);

// LockCheck's test: true when the settings are unlocked. When false the
// caller shows kTextSettingLocked with kTextWarningCaption and an
// information icon on the modal screen.
bool SettingsUnlocked(const state::Settings& settings);

// OK on the password screen: an accepted password switches to the advanced
// mode (the caller then goes to the search screen); otherwise the caller shows
// kTextIncorrectPassword with kTextErrorCaption and stays.
bool SubmitPasswordScreen(state::Settings& settings, std::u16string_view entered);

enum class LockScreenResult {
    kWrongPassword,        // kTextIncorrectPassword, stay
    kNewPasswordMismatch,  // kTextIncorrectNewPassword, stay
    kLockToggled,          // go back
    kPasswordChanged,      // go back; the lock is as it was
};

// OK on the lock screen: with an empty new password the lock toggles;
// otherwise the confirmation must match and the password changes.
LockScreenResult SubmitLockScreen(state::Settings& settings, std::u16string_view password,
                                  std::u16string_view newPassword,
                                  std::u16string_view confirmation);

// The two words filled into kTextLockLabel for the current lock state.
struct LockLabelTexts {
    int state;   // kTextLocked or kTextUnlocked
    int action;  // kTextUnlockAction or kTextLockAction
};
LockLabelTexts LockScreenLabel(const state::Settings& settings);

}  // namespace qarn::frame
