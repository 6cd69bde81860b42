/*
 * Builds and drives the settings screens, each registered as a paint function and two soft-key
 * actions. RegisterSettingsScreens joins them through OwnScreen, whose message handler passes the
 * key commands to HandleKeys. Painting describes the controls and then has them built; a key
 * action finds those controls again by identifier, so it relies on its own screen having been
 * painted. Passwords, the lock state and the language all live in state::Program().settings, which
 * the key actions read or change before they leave with Open or GoBack. LockCheck reads the same
 * settings and stops locked menu items from being opened.
 */
#include "app/settings_screens.h"

#include <QListWidget>

#include "app/connection.h"
#include "app/factory_settings.h"
#include "app/lock_check.h"
#include "app/screen_controls.h"
#include "app/screens.h"
#include "app/settings_menu.h"
#include "link/commands.h"
#include "link/instrument_link.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu_model.h"
#include "platform/gui/message_box.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "state/program_state.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::app {

namespace {

constexpr int kTextSettings = 40124;
constexpr int kTextSelectedLanguage = 40246;
constexpr int kTextEnglish = 40247;
constexpr int kTextRussian = 40248;
constexpr int kTextPolish = 40249;
constexpr int kTextLanguageRestart = 40250;
constexpr int kTextFactoryQuestion = 40266;  // "All instrument settings will be replaced ..."
constexpr int kTextRepeatOperation = 40267;  // "Error! Try to repeat the operation."
constexpr int kTextRestartNeeded = 40268;    // "After change of settings it is necessary ..."

// Each label's identifier is one below that of the edit it describes: 60321 for 60322, 60323 for
// 60324, 60325 for 60326.
constexpr int kPasswordLabel = 60321;
constexpr int kNewPasswordLabel = 60323;
constexpr int kConfirmPasswordLabel = 60325;

// Indexed by settings.language, so the order is part of the stored setting's meaning: 0 is
// English, 1 Russian, 2 Polish.
constexpr int kLanguageButtons[] = {kLanguageEnglishButton, kLanguageRussianButton,
                                    kLanguagePolishButton};

// Callers return right after this without changing screens, so the user can try again.
void ShowError(int textId) {
    platform::ShowMessageBox(ScreenWindow(), Text(textId), Text(kTextErrorCaption),
                             QARN_MB_OK | QARN_MB_ICONERROR);
}

// The soft keys of a screen's own: OK (first key) and Cancel or Back (second).
bool HandleKeys(const platform::Message& message, const std::function<void()>& ok,
                const std::function<void()>& cancel) {
    if (message.kind != platform::MessageKind::Command)
        return false;
    // An empty function leaves its key unhandled: the message falls through to the final false.
    if (message.id == platform::kFirstKeyCommand && ok) {
        ok();
        return true;
    }
    if (message.id == platform::kSecondKeyCommand && cancel) {
        cancel();
        return true;
    }
    return false;
}

// Password screen (13).

bool PaintPassword() {
    AddLabel(kPasswordLabel, Text(kTextEnterPassword));
    AddField(kPasswordEdit, 'w');
    const bool built = BuildScreenControls();
    // The edit can be looked up only after BuildScreenControls has made it. A missing edit is
    // skipped, and the result still reports what the build returned.
    if (QWidget* edit = kit::ControlById(kPasswordEdit))
        edit->setFocus();
    return built;
}

// An accepted password leads on to the search screen, while a refused one shows the error and
// keeps this screen open.
void SubmitPassword() {
    if (!SubmitPasswordScreen(state::Program().settings,
                              ControlTextOf(kPasswordEdit).toStdU16String())) {
        ShowError(kTextIncorrectPassword);
        return;
    }
    Open(kScreenSearch);
}

// Settings menu (14).

std::vector<SettingsMenuItem> MenuItems() {
    // Worked out anew on each call, once to fill the list and again on selection, so both calls
    // follow the current mode and instrument kind.
    return SettingsMenuItems(state::Program().SimpleMode(), state::Program().instrumentKind);
}

bool PaintSettingsMenu() {
    kit::ControlDescription& title = AddLabel(kSettingsMenuTitle, Text(kTextSettings), 'c');
    title.font = kit::SharedFont(kit::kFont18Bold);
    kit::ControlDescription& list = AddField(kSettingsMenuList, 'l');
    // The list spans the full screen width, from 30 down to 4 short of the client height. The
    // bounds go into the description, so they must be set before BuildScreenControls uses it.
    list.left = 0;
    list.right = platform::kScreenWidth;
    list.top = 30;
    list.bottom = platform::kClientHeight - 4;
    const bool built = BuildScreenControls();
    auto* box = qobject_cast<QListWidget*>(kit::ControlById(kSettingsMenuList));
    // Without its list the menu has nothing to offer, so painting fails here even if the build
    // reported success.
    if (!box)
        return false;
    for (const SettingsMenuItem& item : MenuItems())
        box->addItem(Text(item.textId));
    box->setFocus();
    return built;
}

// The instrument goes back into the mode it was in before the menu.
void RestoreInstrumentMode() {
    state::ProgramState& program = state::Program();
    // With no link or no known instrument there is nothing to command, and leaving the menu must
    // still work. The check also guards the use of Link() below.
    if (!Link() || program.instrumentKind == state::kKindNone)
        return;
    link::InstrumentCommands commands(Link()->exchange, program);
    switch (program.instrumentMode) {
        // Search and dose rate are both restored by the search command; modes not named in this
        // switch send nothing.
        case state::kModeSearch:
        case state::kModeDoseRate:
            commands.BringIntoSearch();
            break;
        case state::kModeNeutron:
            commands.BringIntoMode("regist_neu");
            break;
        default:
            break;
    }
}

void ResetToFactory() {
    // Only an explicit Yes goes on; any other answer leaves the settings alone.
    if (ModalMessageBox(Text(kTextFactoryQuestion), Text(kTextWarningCaption),
                        QARN_MB_YESNO | QARN_MB_ICONWARNING) != QARN_ID_YES)
        return;
    // The wait cursor covers just the reset and is taken back before the result box asks for a
    // click.
    platform::ShowWaitCursor();
    const bool restored = FactoryReset();
    platform::RestoreCursor();
    if (restored)
        ModalMessageBox(Text(kTextRestartNeeded), Text(kTextWarningCaption),
                        QARN_MB_OK | QARN_MB_ICONINFORMATION);
    else
        ModalMessageBox(Text(kTextRepeatOperation), Text(kTextErrorCaption),
                        QARN_MB_OK | QARN_MB_ICONERROR);
}

void SelectMenuItem() {
    auto* box = qobject_cast<QListWidget*>(kit::ControlById(kSettingsMenuList));
    const int line = kit::SelectedListLine(box);
    // A negative line means that no row is selected, and OK then does nothing.
    if (line < 0)
        return;
    // The row is matched by its shown text, not its number, using the same Text lookup that filled
    // the list. Items in one menu therefore need distinct texts.
    const std::u16string lineText = box->item(line)->text().toStdU16String();
    const auto item = FindSettingsMenuItem(
        MenuItems(), lineText, [](int textId) { return Text(textId).toStdU16String(); });
    if (!item)
        return;
    // The lock comes first because LockCheck tells the user why nothing opens, while the
    // instrument check below is silent. A locked item that also lacks its instrument thus shows
    // the lock message.
    if (item->lockChecked && !LockCheck())
        return;
    if (item->needsInstrument && state::Program().instrumentKind == state::kKindNone)
        return;
    // The reset runs on top of the menu and returns before item->screen is looked at.
    if (item->action == SettingsAction::kFactorySettings) {
        ResetToFactory();
        return;
    }
    // An item whose screen is not built fails to enter and the menu stays.
    if (item->screen != kNoScreen)
        Open(item->screen);
}

// Languages (33).

bool PaintLanguages() {
    AddLabel(kLanguageLabel, Text(kTextSelectedLanguage));
    AddField(kLanguageEnglishButton, 'r', Text(kTextEnglish));
    AddField(kLanguageRussianButton, 'r', Text(kTextRussian));
    AddField(kLanguagePolishButton, 'r', Text(kTextPolish));
    AddLabel(kLanguageNote, Text(kTextLanguageRestart), 'c');
    const bool built = BuildScreenControls();
    // A stored value outside 0 to 2 would index past the three buttons, so it is shown as English:
    // 2 checks Polish, 7 checks English. The setting itself is not corrected here.
    const uint8_t language = state::Program().settings.language;
    SetChecked(kLanguageButtons[language <= 2 ? language : 0], true);
    return built;
}

void StoreLanguage() {
    // If no button is checked, the stored language stays as it was.
    for (uint8_t language = 0; language < 3; ++language)
        if (IsChecked(kLanguageButtons[language]))
            state::Program().settings.language = language;
    GoBack();
}

// Settings lock (35).

bool PaintLock() {
    // The words are chosen from the settings at painting time. They need no refresh after a
    // change, since SubmitLock leaves the screen once it succeeds.
    const LockLabelTexts words = LockScreenLabel(state::Program().settings);
    AddLabel(kLockLabel,
             kit::FormatText(Text(kTextLockLabel), {Text(words.state), Text(words.action)}), 'c');
    AddLabel(kPasswordLabel, Text(kTextEnterPassword));
    AddField(kPasswordEdit, 'w');
    AddLabel(kNewPasswordLabel, Text(kTextNewPassword));
    AddField(kNewPasswordEdit, 'w');
    AddLabel(kConfirmPasswordLabel, Text(kTextConfirmPassword));
    AddField(kConfirmPasswordEdit, 'w');
    const bool built = BuildScreenControls();
    if (QWidget* edit = kit::ControlById(kPasswordEdit))
        edit->setFocus();
    return built;
}

// All three entries are handed over together, and the result alone decides what follows: both
// refusals keep the screen, both successes leave it. With no default case, a compiler can warn
// when a new result is not handled.
void SubmitLock() {
    switch (SubmitLockScreen(state::Program().settings,
                             ControlTextOf(kPasswordEdit).toStdU16String(),
                             ControlTextOf(kNewPasswordEdit).toStdU16String(),
                             ControlTextOf(kConfirmPasswordEdit).toStdU16String())) {
        case LockScreenResult::kWrongPassword:
            ShowError(kTextIncorrectPassword);
            return;
        case LockScreenResult::kNewPasswordMismatch:
            ShowError(kTextIncorrectNewPassword);
            return;
        case LockScreenResult::kLockToggled:
        case LockScreenResult::kPasswordChanged:
            GoBack();
            return;
    }
}

// A screen of the frame's own: no poll work, no MODE menu.
ScreenHooks OwnScreen(std::function<bool()> paint, std::function<void()> ok,
                      std::function<void()> cancel) {
    // The handler outlives this call, so it takes ownership of both actions by moving them into
    // its capture.
    return {.paint = std::move(paint),
            .handle = [ok = std::move(ok), cancel = std::move(cancel)](
                          const platform::Message& m) { return HandleKeys(m, ok, cancel); },
            .poll = nullptr,
            .modeMenu = false};
}

}  // namespace

bool LockCheck() {
    if (SettingsUnlocked(state::Program().settings))
        return true;
    ModalMessageBox(Text(kTextSettingLocked), Text(kTextWarningCaption),
                    QARN_MB_OK | QARN_MB_ICONINFORMATION);
    return false;
}

void RegisterSettingsScreens() {
    RegisterScreen(kScreenPassword, OwnScreen(PaintPassword, SubmitPassword, GoBack));
    // Only the second key restores the instrument mode, and it does so before the previous screen
    // returns. Opening an item from the menu sends no such command.
    RegisterScreen(kScreenSettingsMenu, OwnScreen(PaintSettingsMenu, SelectMenuItem, [] {
                       RestoreInstrumentMode();
                       GoBack();
                   }));
    RegisterScreen(kScreenLanguages, OwnScreen(PaintLanguages, StoreLanguage, GoBack));
    RegisterScreen(kScreenLock, OwnScreen(PaintLock, SubmitLock, GoBack));
}

}  // namespace qarn::app
