// The settings menu (14): one line per setting of the mode in force.

#include <QListWidget>

#include "link/commands.h"
#include "platform/gui/main_window.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/lock_rules.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/settings_menu_items.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/shared_objects.h"

namespace qarn::frame {

namespace {

constexpr int kTextSettings = 40124;
constexpr int kTextFactoryQuestion = 40266;  // "All instrument settings will be replaced ..."
constexpr int kTextRepeatOperation = 40267;  // "Error! Try to repeat the operation."
constexpr int kTextRestartNeeded = 40268;    // "After change of settings it is necessary ..."

// Computed anew on each call from the mode and instrument kind then in force. Paint fills the list
// from it and Select searches it again, so the two agree only while neither value changes with the
// menu open.
std::vector<SettingsMenuItem> MenuItems(const Services& services) {
    return SettingsMenuItems(services.Program().SimpleMode(), services.Program().instrumentKind);
}

// Null until the controls are built, since ById finds created widgets only; callers must allow for
// that.
QListWidget* MenuList(Services& services) {
    return qobject_cast<QListWidget*>(services.Controls().ById(kSettingsMenuList));
}

// Describes the title and the list, has them built, then fills the list. The order matters: the
// list widget does not exist before BuildControls, so lines cannot be added earlier.
bool Paint(Services& services) {
    kit::ScreenControls& controls = services.Controls();
    kit::ControlDescription& title =
        controls.AddLabel(kSettingsMenuTitle, services.Text(kTextSettings), 'c');
    title.font = kit::SharedFont(kit::kFont18Bold);
    kit::ControlDescription& list = controls.AddField(kSettingsMenuList, 'l');
    list.left = 0;
    list.right = platform::kScreenWidth;
    list.top = 30;
    list.bottom = platform::kClientHeight - 4;
    // A failed build is not the end here: if the list itself was created it is still filled, and
    // the failure is reported by the return value.
    const bool built = services.BuildControls();
    QListWidget* box = MenuList(services);
    if (!box)
        return false;
    for (const SettingsMenuItem& item : MenuItems(services))
        box->addItem(services.Text(item.textId));
    // The title is described first, and the kit's build gives the focus to the first control; the
    // list needs it to take the navigation keys.
    box->setFocus();
    return built;
}

// The instrument goes back into the mode it was in before the menu.
void RestoreInstrumentMode(Services& services) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands || !services.Connected())
        return;
    // Search and dose rate share one command; any other mode except neutron sends nothing.
    switch (services.Program().instrumentMode) {
        case state::kModeSearch:
        case state::kModeDoseRate:
            commands->BringIntoSearch();
            break;
        case state::kModeNeutron:
            commands->BringIntoMode("regist_neu");
            break;
        default:
            break;
    }
}

// Any answer but Yes leaves the settings alone.
void ResetToFactory(Services& services) {
    if (services.ModalMessageBox(services.Text(kTextFactoryQuestion),
                                 services.Text(kTextWarningCaption),
                                 QARN_MB_YESNO | QARN_MB_ICONWARNING) != QARN_ID_YES)
        return;
    platform::ShowWaitCursor();
    const bool restored = services.RestoreFactorySettings();
    // Restored before either message box opens, so that the user does not answer under a wait
    // cursor.
    platform::RestoreCursor();
    if (restored)
        services.ModalMessageBox(services.Text(kTextRestartNeeded),
                                 services.Text(kTextWarningCaption),
                                 QARN_MB_OK | QARN_MB_ICONINFORMATION);
    else
        services.ModalMessageBox(services.Text(kTextRepeatOperation),
                                 services.Text(kTextErrorCaption), QARN_MB_OK | QARN_MB_ICONERROR);
}

// Turns the chosen line into an item, passes the item's own checks, runs the steps its action
// needs and opens its screen. Each early return leaves the menu open.
void Select(Services& services) {
    QListWidget* box = MenuList(services);
    // Gives -1 for a null box as well, so the box is dereferenced below only when it exists.
    const int line = kit::SelectedListLine(box);
    if (line < 0)
        return;
    // The item is looked up by its displayed text, not by row number, with the same text source
    // that Paint used.
    const std::u16string lineText = box->item(line)->text().toStdU16String();
    const auto item = FindSettingsMenuItem(MenuItems(services), lineText, [&services](int textId) {
        return services.Text(textId).toStdU16String();
    });
    if (!item)
        return;
    // LockCheck is called only for items that ask for it, and before the connection is looked at.
    if (item->lockChecked && !services.LockCheck())
        return;
    if (item->needsInstrument && !services.Connected())
        return;
    SubsystemSteps& steps = services.Steps();
    switch (item->action) {
        case SettingsAction::kFactorySettings:
            ResetToFactory(services);
            // Leaves at once: the reset opens no screen of its own.
            return;
        case SettingsAction::kSoundVibro:
            if (services.Program().SimpleMode())
                SubsystemSteps::Run(steps.undoSoundOff);
            break;
        case SettingsAction::kCommunication:
            // These steps must run before the screen opens. Communication closes both libraries;
            // the next two cases close one each.
            SubsystemSteps::Run(steps.closeBrowserLibrary);
            SubsystemSteps::Run(steps.closeGpsLibrary);
            break;
        case SettingsAction::kRirSettings:
            SubsystemSteps::Run(steps.closeBrowserLibrary);
            break;
        case SettingsAction::kOrnetSettings:
            SubsystemSteps::Run(steps.closeGpsLibrary);
            break;
        default:
            break;
    }
    // A screen that cannot be entered leaves the menu as it is.
    if (item->screen != kNoScreen)
        services.Screens().Open(item->screen);
}

// Without commands or a connection the mode restore does nothing, and the menu is left all the
// same.
void Back(Services& services) {
    RestoreInstrumentMode(services);
    services.Screens().GoBack();
}

}  // namespace

ScreenDefinition SettingsMenuScreen() {
    return {.number = kScreenSettingsMenu,
            .name = "settings menu",
            .handler = ScreenHandler::kSettingsMenu,
            .menu = kit::SelectBackKeys,
            .paint = Paint,
            .handle = SoftKeys(Select, Back)};
}

}  // namespace qarn::frame
