/*
 * Decides what the password and lock screens may do, working only on the Settings object passed
 * in. Both submit functions first ask PasswordAccepted and change nothing when it refuses. They
 * neither save nor show messages: the result tells the caller which of those to do.
 */
#include "ui/frame/lock_rules.h"

#include "state/program_state.h"

namespace qarn::frame {

bool PasswordAccepted(const state::Settings& settings, std::u16string_view entered) {
    return entered == settings.pwd || entered == settings.masterPassword;
}

bool SettingsUnlocked(const state::Settings& settings) {
    return settings.lock == 0;
}

bool SubmitPasswordScreen(state::Settings& settings, std::u16string_view entered) {
    if (!PasswordAccepted(settings, entered)) {
        return false;
    }
    settings.programMode = state::kAdvancedMode;
    return true;
}

LockScreenResult SubmitLockScreen(state::Settings& settings, std::u16string_view password,
                                  std::u16string_view newPassword,
                                  std::u16string_view confirmation) {
    if (!PasswordAccepted(settings, password)) {
        return LockScreenResult::kWrongPassword;
    }
    if (newPassword.empty()) {
        // Any non-zero lock counts as locked, so 5 becomes 0, while 0 becomes 1. This branch comes
        // before the confirmation check, so text in the confirmation field alone doesn't stop the
        // toggle.
        settings.lock = settings.lock != 0 ? 0 : 1;
        return LockScreenResult::kLockToggled;
    }
    if (confirmation != newPassword) {
        return LockScreenResult::kNewPasswordMismatch;
    }
    settings.pwd = newPassword;
    return LockScreenResult::kPasswordChanged;
}

// The action word is the opposite of the state: with lock 0 the texts are "unlocked" and "lock".
LockLabelTexts LockScreenLabel(const state::Settings& settings) {
    if (SettingsUnlocked(settings)) {
        return {kTextUnlocked, kTextLockAction};
    }
    return {kTextLocked, kTextUnlockAction};
}

}  // namespace qarn::frame
