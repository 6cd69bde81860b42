/*
 * Drives the frame's screens through a real main window: popup items are chosen, soft keys pressed
 * and edits filled, then the current screen number, the control texts and the program's settings
 * are checked. The fixture joins one program state, one set of services and one window, and a box
 * answerer records the message boxes with the screen current at that moment. No answers are queued
 * here, so a box gets the Escape answer. Each test runs once per language base, and expected texts
 * come from the string table of that base. The poll timer is stopped, so a search advances only
 * when a test runs the poll step.
 */
#include "ui/frame/frame_screens.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>

#include "app/all_screens.h"
#include "app/frame_test_support.h"
#include "measure/connection.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/power_status.h"
#include "ui/frame/screen_numbers.h"
#include "ui/kit/menu_bar.h"

namespace qarn::app {

namespace {

using namespace qarn::frame;
using namespace qarn::kit;

// The frame's screens on a main window, in one of the three languages; no
// instrument link, and an instrument list so that no warning interrupts.
class FrameScreens : public ::testing::TestWithParam<int> {
  protected:
    // Comes first because members are built in the order of declaration, and Qt needs its
    // application object before the first widget.
    QApplication& app = platform::TestApp();
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    state::ProgramState program;
    // Holds on to the program state above, so it must stay declared after it.
    frame::Services services{program};
    // Declared after the services because its screen function refers to them: members die in
    // reverse order, so the message box hook is gone before the services are.
    BoxAnswerer boxes;
    int base = 0;

    // Settings and screens are in place before the window is created, so the first screen already
    // finds its language, passwords and instrument list.
    void SetUp() override {
        base = GetParam();
        boxes.Watch(services);
        program.languageBase = base;
        state::Settings& settings = program.settings;
        settings.programMode = state::kAdvancedMode;
        // The user's password and the master password differ, so a test can show that each one is
        // accepted by itself.
        settings.pwd = u"7";
        settings.masterPassword = u"3917";
        settings.deviceName = u"KV7711#00000042";
        settings.deviceList = u"KV7711#00000042\r\n";
        RegisterAllScreens(services);
        services.BindWindow(&window);
        window.Create();
        window.StopTimer(kTimerPoll);  // the connection step is not what these tests are about
    }
    // The window is destroyed while the services still know it; then they are given null, so that
    // they keep no pointer to it.
    void TearDown() override {
        window.DestroyWindow();
        services.BindWindow(nullptr);
    }

    // The frame's operations, as the tests below use them.
    state::ProgramState& Program() { return program; }
    int CurrentScreen() const { return services.Screens().CurrentScreen(); }
    QString ControlTextOf(int id) { return services.Controls().TextOf(id); }
    QWidget* ControlById(int id) { return services.Controls().ById(id); }
    bool IsChecked(int id) { return services.Controls().IsChecked(id); }
    bool ModeCommand(int command) { return frame::ModeCommand(services, command); }
    void RunPollStep() { services.Screens().RunPollStep(); }
    // Only the screen number has an effect. The window and the program are ignored, since the
    // services were tied to both beforehand.
    void BuildMenuBar(platform::MainWindow*, const state::ProgramState&, int screen) {
        services.Screens().RebuildMenuBar(screen);
    }

    // Expected texts follow the test's parameter, so one test body serves the three languages.
    QString T(int id) const { return TextOf(base, id); }

    // Key 1 is the soft key with the popup. False when the key is hidden, or when the item is
    // absent or disabled.
    bool Choose(const QString& item) { return ChooseFromPopup(window, 1, item); }

    // A failed ASSERT in this helper, as in the next one, records the failure but leaves only the
    // helper; the calling test goes on.
    void OpenSettingsMenu() {
        ASSERT_TRUE(Choose(T(40124))) << PopupTexts(window, 1).join('|').toStdString();
        ASSERT_EQ(CurrentScreen(), kScreenSettingsMenu);
    }

    // Selects the menu line with the text and presses SELECT.
    void SelectMenuLine(const QString& line) {
        // Looked up on each call, so that no pointer from before a screen change is used.
        auto* list = qobject_cast<QListWidget*>(ControlById(kSettingsMenuList));
        ASSERT_NE(list, nullptr);
        // The whole text has to match and be found once; with two equal lines it would be open
        // which one SELECT means.
        const QList<QListWidgetItem*> found = list->findItems(line, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << line.toStdString();
        list->setCurrentItem(found.front());
        ASSERT_TRUE(PressSoftKey(window, 0));
    }

    // Puts the text in as a whole, without key events.
    void Type(int editId, const QString& text) { kit::SetTextIfChanged(ControlById(editId), text); }
};

// The base number ends up in the test's name, for example "Base" followed by the value. Names must
// differ within the suite, so each base may be listed once.
INSTANTIATE_TEST_SUITE_P(Languages, FrameScreens,
                         ::testing::Values(state::kLanguageEnglish, state::kLanguageRussian,
                                           state::kLanguagePolish),
                         [](const auto& info) { return "Base" + std::to_string(info.param); });

TEST_P(FrameScreens, AboutShowsTitleVersionAndDeviceName) {
    ASSERT_TRUE(Choose(T(40122)));
    ASSERT_EQ(CurrentScreen(), kScreenAbout);
    const QString title = T(40103) + " /KV ZIR/";
    EXPECT_EQ(window.windowTitle(), title);
    // The expected text is formatted from the same pattern as the screen's. A pattern that lost
    // its version placeholder would still compare equal, which is why the version is looked for
    // separately below.
    EXPECT_EQ(ControlTextOf(kAboutLabel),
              kit::FormatText(T(40204), {title, "3.9", "KV7711#00000042"}));
    EXPECT_TRUE(ControlTextOf(kAboutLabel).contains("3.9"));
    EXPECT_EQ(window.MenuBar()->Model().keys[0].text, T(40105));
    // The screen offers a single key, so OK is the only soft key out of it.
    EXPECT_FALSE(window.MenuBar()->Model().keys[1].visible);
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(CurrentScreen(), kScreenConnection);
    EXPECT_EQ(ControlTextOf(60440), T(40107));
}

TEST_P(FrameScreens, LanguagesStoreTheCheckedLanguageOnOk) {
    // The stored language is independent of the base the texts come from: 1 checks the Russian
    // button in each of the three runs, and choosing Polish stores 2.
    Program().settings.language = 1;
    OpenSettingsMenu();
    SelectMenuLine(T(40184));
    ASSERT_EQ(CurrentScreen(), kScreenLanguages);
    EXPECT_EQ(ControlTextOf(kLanguageLabel), T(40246));
    EXPECT_EQ(ControlTextOf(kLanguageNote), T(40250));
    EXPECT_TRUE(IsChecked(kLanguageRussianButton));
    EXPECT_FALSE(IsChecked(kLanguageEnglishButton));

    // Cancel leaves the setting.
    qobject_cast<QRadioButton*>(ControlById(kLanguagePolishButton))->click();
    ASSERT_TRUE(PressSoftKey(window, 1));
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
    EXPECT_EQ(Program().settings.language, 1);

    // Opened again after Cancel, so the click that was dropped has to be repeated before OK.
    SelectMenuLine(T(40184));
    qobject_cast<QRadioButton*>(ControlById(kLanguagePolishButton))->click();
    EXPECT_FALSE(IsChecked(kLanguageRussianButton)) << "one language at a time";
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
    EXPECT_EQ(Program().settings.language, 2);
    EXPECT_EQ(Program().languageBase, base) << "the new language is used from the next start";
}

// Covers refusal, Cancel and acceptance, starting from the simple mode instead of the fixture's
// advanced one.
TEST_P(FrameScreens, PasswordScreenOpensTheAdvancedMode) {
    Program().settings.programMode = state::kSimpleMode;
    // The mode was changed directly in the settings, so the bar is rebuilt by hand before its
    // popup is read.
    BuildMenuBar(&window, Program(), 0);
    EXPECT_EQ(PopupTexts(window, 1).front(), T(40108));
    ASSERT_TRUE(Choose(T(40108)));
    ASSERT_EQ(CurrentScreen(), kScreenPassword);
    EXPECT_EQ(ControlTextOf(60321), T(40177));

    // Differs from the master password in the last digit only, so a near miss must be refused too.
    Type(kPasswordEdit, "3918");
    ASSERT_TRUE(PressSoftKey(window, 0));
    // An ASSERT, because the next lines index the first box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, T(40178));
    EXPECT_EQ(boxes.boxes[0].caption, T(40117));
    EXPECT_EQ(boxes.boxes[0].style, uint32_t(QARN_MB_OK | QARN_MB_ICONERROR));
    EXPECT_EQ(CurrentScreen(), kScreenPassword) << "a wrong password stays";
    EXPECT_EQ(Program().settings.programMode, state::kSimpleMode);

    // Cancel goes back; the user's password and the master password both open the mode.
    ASSERT_TRUE(PressSoftKey(window, 1));
    EXPECT_EQ(CurrentScreen(), kScreenConnection);
    for (const char* password : {"7", "3917"}) {
        // The round before ended in the advanced mode; without the reset the second password would
        // pass the check below even if it were refused.
        Program().settings.programMode = state::kSimpleMode;
        ASSERT_TRUE(ModeCommand(kit::kCmdAdvancedMode));
        ASSERT_EQ(CurrentScreen(), kScreenPassword);
        Type(kPasswordEdit, password);
        ASSERT_TRUE(PressSoftKey(window, 0));
        EXPECT_EQ(Program().settings.programMode, state::kAdvancedMode) << password;
        EXPECT_EQ(CurrentScreen(), kScreenSearch);
        // Without an instrument the search step fails: back on the connection screen.
        RunPollStep();
        EXPECT_EQ(CurrentScreen(), kScreenConnection);
        EXPECT_EQ(ControlTextOf(60440), T(40107));
    }
    // Still just the box of the wrong password: neither the accepted passwords nor the failed
    // searches showed another.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// Follows the lock through 0, 1 and 0 again, then checks that a password change and a Cancel leave
// it at 0.
TEST_P(FrameScreens, LockScreenTogglesTheLockAndChangesThePassword) {
    OpenSettingsMenu();
    const auto openLock = [&] {
        SelectMenuLine(T(40187));
        ASSERT_EQ(CurrentScreen(), kScreenLock);
    };
    openLock();
    // The label is one pattern with two inserts that depend on the lock: 40260 and 40261 while
    // unlocked, 40258 and 40259 while locked.
    EXPECT_EQ(ControlTextOf(kLockLabel), kit::FormatText(T(40257), {T(40260), T(40261)}));

    // The right password with nothing else locks; again unlocks.
    Type(kPasswordEdit, "7");
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(Program().settings.lock, 1u);
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
    openLock();
    EXPECT_EQ(ControlTextOf(kLockLabel), kit::FormatText(T(40257), {T(40258), T(40259)}));
    // The master password works here as well, and the same action now takes the lock from 1 to 0.
    Type(kPasswordEdit, "3917");
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(Program().settings.lock, 0u);

    // A wrong password and a confirmation that differs stay on the screen.
    openLock();
    // Two refusals in a row give two boxes: first the wrong password, then a right one whose new
    // password and confirmation have two digits swapped.
    Type(kPasswordEdit, "8");
    ASSERT_TRUE(PressSoftKey(window, 0));
    Type(kPasswordEdit, "7");
    Type(kNewPasswordEdit, "1234");
    Type(kConfirmPasswordEdit, "1243");
    ASSERT_TRUE(PressSoftKey(window, 0));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, T(40178));
    EXPECT_EQ(boxes.boxes[1].text, T(40264));
    EXPECT_EQ(boxes.boxes[1].caption, T(40117));
    EXPECT_EQ(CurrentScreen(), kScreenLock);

    // A new password that is confirmed replaces the old; the lock stays as it was.
    Type(kConfirmPasswordEdit, "1234");
    // Only the confirmation was typed again, so this also shows that a refusal leaves the other
    // two edits filled.
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(Program().settings.pwd, u"1234");
    EXPECT_EQ(Program().settings.lock, 0u);
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);

    // Cancel goes back and changes nothing.
    openLock();
    // This is the valid password by now, so OK would have toggled the lock; that it stays 0 is due
    // to Cancel.
    Type(kPasswordEdit, "1234");
    ASSERT_TRUE(PressSoftKey(window, 1));
    EXPECT_EQ(Program().settings.lock, 0u);
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
}

TEST_P(FrameScreens, SettingsMenuListsTheModesItemsAndGuardsLockedOnes) {
    OpenSettingsMenu();
    auto* list = qobject_cast<QListWidget*>(ControlById(kSettingsMenuList));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ControlTextOf(kSettingsMenuTitle), T(40124));
    EXPECT_EQ(list->count(), 13) << "the advanced list without an instrument";
    EXPECT_EQ(list->item(0)->text(), T(40179));
    EXPECT_EQ(window.MenuBar()->Model().keys[0].text, T(40346));

    // SELECT without a line does nothing.
    list->setCurrentRow(-1);
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);

    // A line opens its screen; leaving it comes back to the menu.
    SelectMenuLine(T(40189));
    EXPECT_EQ(CurrentScreen(), kScreenOrnetSettings);
    ASSERT_TRUE(PressSoftKey(window, 1));
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
    list = qobject_cast<QListWidget*>(ControlById(kSettingsMenuList));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(boxes.boxes.empty());

    // Locked: the guarded items say so on the modal screen; the others still open.
    Program().settings.lock = 1;
    // The lock was set with the menu already open, so the guard has to look at it when a line is
    // selected.
    SelectMenuLine(T(40189));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, T(40265));
    EXPECT_EQ(boxes.boxes[0].caption, T(40112));
    // Recorded while the box was up; the next check shows that the menu is current again once it
    // is answered.
    EXPECT_EQ(boxes.boxes[0].screen, kScreenModal);
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
    SelectMenuLine(T(40184));
    EXPECT_EQ(CurrentScreen(), kScreenLanguages);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    ASSERT_TRUE(PressSoftKey(window, 1));

    // BACK leaves the menu.
    ASSERT_TRUE(PressSoftKey(window, 1));
    EXPECT_EQ(CurrentScreen(), kScreenConnection);

    // The simple-mode list.
    Program().settings.programMode = state::kSimpleMode;
    ASSERT_TRUE(ModeCommand(kit::kCmdSettings));
    list = qobject_cast<QListWidget*>(ControlById(kSettingsMenuList));
    ASSERT_NE(list, nullptr);
    // Five lines, so index 4 is the last: the power line that the next test opens.
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(list->item(4)->text(), T(40181));
}

TEST_P(FrameScreens, PowerShowsBothBatteries) {
    OpenSettingsMenu();
    SelectMenuLine(T(40181));
    ASSERT_EQ(CurrentScreen(), kScreenPower);
    EXPECT_EQ(ControlTextOf(60550), T(40200));
    EXPECT_EQ(ControlTextOf(60553), T(40201));
    EXPECT_EQ(ControlTextOf(kInstrumentPowerText), T(40202)) << "no instrument connected";
    EXPECT_EQ(qobject_cast<QProgressBar*>(ControlById(kInstrumentPowerBar))->value(), 0);
    // The handheld's level is that of the machine running the test, so the expectation is computed
    // with the program's own functions instead of being fixed.
    const PowerDisplay handheld = HandheldPowerDisplay(ReadHandheldPower());
    // A text id other than 0 names a string table text; with 0 the display carries its text
    // itself.
    EXPECT_EQ(ControlTextOf(kHandheldPowerText),
              handheld.textId ? T(handheld.textId) : QString::fromStdU16String(handheld.text));
    EXPECT_EQ(qobject_cast<QProgressBar*>(ControlById(kHandheldPowerBar))->value(), handheld.bar);
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
}

TEST_P(FrameScreens, SimpleModeCommandOpensTheSearchThatNeedsAnInstrument) {
    ASSERT_TRUE(ModeCommand(kit::kCmdSimpleMode));
    EXPECT_EQ(Program().settings.programMode, state::kSimpleMode);
    EXPECT_EQ(CurrentScreen(), kScreenSearch);
    // The command opens the search without asking for an instrument; only this step finds that
    // there is none.
    RunPollStep();
    EXPECT_EQ(CurrentScreen(), kScreenConnection) << "no instrument: the search step fails";
    EXPECT_EQ(ControlTextOf(60440), T(40107)) << "the connection screen is shown";
    EXPECT_EQ(PopupTexts(window, 1).front(), T(40108)) << "the start popup of the simple mode";
    // True although the screen stays: the result does not tell whether a screen was opened.
    EXPECT_TRUE(ModeCommand(kit::kCmdMeasurementGamma));
    EXPECT_EQ(CurrentScreen(), kScreenConnection) << "without an instrument nothing happens";
}

}  // namespace

}  // namespace qarn::app
