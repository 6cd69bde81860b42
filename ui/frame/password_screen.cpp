// Password entry (13), reached by "Advanced mode" in simple mode.

#include "platform/shell/shell_api.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/lock_rules.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"

namespace qarn::frame {

namespace {

bool Paint(Services& services) {
    kit::ScreenControls& controls = services.Controls();
    controls.AddLabel(kPasswordLabel, services.Text(kTextEnterPassword));
    controls.AddField(kPasswordEdit, 'w');
    // The controls are built before the edit is looked up for the focus. A missing edit only costs
    // the focus; the result still comes from BuildControls.
    const bool built = services.BuildControls();
    if (QWidget* edit = controls.ById(kPasswordEdit))
        edit->setFocus();
    return built;
}

void Submit(Services& services) {
    const std::u16string entered = services.Controls().TextOf(kPasswordEdit).toStdU16String();
    if (!SubmitPasswordScreen(services.Settings(), entered)) {
        services.MessageBox(services.Text(kTextIncorrectPassword), services.Text(kTextErrorCaption),
                            QARN_MB_OK | QARN_MB_ICONERROR);
        return;
    }
    // Reached only with an accepted entry; a refused one has returned above with nothing saved.
    // Saving before Open keeps the settings stored even when the search screen can't be painted.
    services.SaveSettings();
    services.Screens().Open(kScreenSearch);
}

}  // namespace

// The poll interval stays 0, so no poll timer runs during the entry.
ScreenDefinition PasswordScreen() {
    return {.number = kScreenPassword,
            .name = "password",
            .handler = ScreenHandler::kPassword,
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = SoftKeys(Submit, GoBack)};
}

}  // namespace qarn::frame
