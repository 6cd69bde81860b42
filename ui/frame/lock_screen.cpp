// The settings lock (35): locks and unlocks the guarded settings and changes
// the settings password.

#include "platform/shell/shell_api.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/lock_rules.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/strings.h"

namespace qarn::frame {

namespace {

// These two labels are used only in this file; the identifiers of the other controls are in
// frame_screens.h.
constexpr int kNewPasswordLabel = 60323;
constexpr int kConfirmPasswordLabel = 60325;

bool Paint(Services& services) {
    kit::ScreenControls& controls = services.Controls();
    // Read from the current settings each time the screen is painted, so the sentence names the
    // present lock state and what OK would do with an empty new password.
    const LockLabelTexts words = LockScreenLabel(services.Settings());
    controls.AddLabel(kLockLabel,
                      kit::FormatText(services.Text(kTextLockLabel),
                                      {services.Text(words.state), services.Text(words.action)}),
                      'c');
    controls.AddLabel(kPasswordLabel, services.Text(kTextEnterPassword));
    controls.AddField(kPasswordEdit, 'w');
    controls.AddLabel(kNewPasswordLabel, services.Text(kTextNewPassword));
    controls.AddField(kNewPasswordEdit, 'w');
    controls.AddLabel(kConfirmPasswordLabel, services.Text(kTextConfirmPassword));
    controls.AddField(kConfirmPasswordEdit, 'w');
    const bool built = services.BuildControls();
    // The edit is looked up after BuildControls, and the null check covers the case where no
    // widget exists for it, so a failed build still reaches the return below.
    if (QWidget* edit = controls.ById(kPasswordEdit))
        edit->setFocus();
    return built;
}

void ShowError(Services& services, int textId) {
    services.MessageBox(services.Text(textId), services.Text(kTextErrorCaption),
                        QARN_MB_OK | QARN_MB_ICONERROR);
}

// Runs on OK. SubmitLockScreen changes the live settings directly, and this function then either
// reports an error or saves and leaves.
void Submit(Services& services) {
    const kit::ScreenControls& controls = services.Controls();
    // The rules take string views, while toStdU16String makes temporary strings. Those last until
    // the call has returned, so the views stay valid throughout it; they must not be kept any
    // longer.
    switch (SubmitLockScreen(services.Settings(), controls.TextOf(kPasswordEdit).toStdU16String(),
                             controls.TextOf(kNewPasswordEdit).toStdU16String(),
                             controls.TextOf(kConfirmPasswordEdit).toStdU16String())) {
        // Both error results return before anything is saved. The settings are unchanged and the
        // screen stays open for another try.
        case LockScreenResult::kWrongPassword:
            ShowError(services, kTextIncorrectPassword);
            return;
        case LockScreenResult::kNewPasswordMismatch:
            ShowError(services, kTextIncorrectNewPassword);
            return;
        case LockScreenResult::kLockToggled:
        case LockScreenResult::kPasswordChanged:
            // Toggling the lock and changing the password have so far altered only the settings in
            // memory, so both are saved here before the screen goes back.
            services.SaveSettings();
            services.Screens().GoBack();
            return;
    }
}

}  // namespace

ScreenDefinition LockScreen() {
    return {.number = kScreenLock,
            .name = "settings lock",
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = SoftKeys(Submit, GoBack)};
}

}  // namespace qarn::frame
