// The connection sequence of the real program against kv-emulator over its
// pty: found, several listed, unlisted, an empty list, a low battery, a lost
// link and the way back, and the MODE commands on a connected instrument.

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <algorithm>

#include "link/text_format.h"
#include "measure/alarm_tone.h"
#include "measure/connection.h"
#include "measure/measure_controls.h"
#include "platform/gui/notification.h"
#include "spectrum/spectrum_state.h"
#include "tests/instrument/program_session.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"
#include "ui/kit/menu_bar.h"

namespace qarn::test {

namespace {

using namespace qarn::frame;
using measure::kConnectionLabel;

// CommunicationDeletesAndAddsInstruments spells this name out again as a u"" literal, so the two
// have to change together.
const std::string kFirst = "KV_PAGER#00000042";
const std::string kSecond = "KV_PAGER#00000043";

// Builds the device list setting: each name is widened character by character, which is right for
// ASCII names, and closed by "\r\n". Listed({kFirst}) is 17 characters of name plus 2 of line end,
// 19 in all; no names at all give an empty string, which is not the same as the lone "\r\n" that a
// deleted instrument leaves.
std::u16string Listed(std::initializer_list<std::string> names) {
    std::u16string list;
    for (const std::string& name : names)
        list += std::u16string(name.begin(), name.end()) + u"\r\n";
    return list;
}

// The commands up to and including the first `last`.
std::vector<std::string> Until(const std::vector<std::string>& sent, const std::string& last) {
    // Ranges are half-open, so end + 1 takes `last` in as well. If `last` was not sent, end is
    // already sent.end() and must not be advanced; the whole log comes back and a failing
    // comparison prints all of it.
    const auto end = std::find(sent.begin(), sent.end(), last);
    return std::vector<std::string>(sent.begin(), end == sent.end() ? end : end + 1);
}

// Compares whole commands, not parts of them: "SET_MODE=search" would not match a logged
// "SET_MODE=search_gn".
bool Contains(const std::vector<std::string>& sent, const std::string& command) {
    return std::find(sent.begin(), sent.end(), command) != sent.end();
}

// Counts the labels by their object name anywhere below the client area. A notice's Shown() is
// just yes or no, so a second banner left beside the first would show up here alone.
int Banners(ProgramSession& session) {
    return int(
        session.Frame().Window()->Client()->findChildren<QLabel*>("notificationBanner").size());
}

// Follows one connection from the first command to the last: the kind and mode the program holds,
// the exact commands sent up to taking control, the backup file, the live values and the release
// at the exit.
TEST(ConnectionSequence, AFoundInstrumentIsReadAndSearched) {
    ProgramSession session;
    ASSERT_TRUE(session.StartSearching(kFirst, {"--kind", "gn"}));
    EXPECT_TRUE(session.boxes.boxes.empty());
    EXPECT_EQ(session.Program().instrumentKind, state::kKindGammaNeutron);
    EXPECT_EQ(session.Program().instrumentMode, state::kModeSearch);
    EXPECT_TRUE(session.Frame().Window()->TimerActive(kTimerBattery));

    // The order matters as much as the content, since the log is compared as a list. The five
    // readings here are followed by the 14 settings blocks, then by "info" and control_on.
    std::vector<std::string> expected = {"id", "get_battery", "get_sound", "get_vibro",
                                         "get_temper"};
    // The block number is four upper-case hexadecimal digits: block 0 is "blk=0000", block 10 is
    // "blk=000A" and the last, 13, is "blk=000D".
    for (int block = 0; block < 14; ++block)
        expected.push_back(link::FormatText("SET_MODE=Read_Set blk=%04X", block));
    expected.insert(expected.end(), {"info", "SET_MODE=control_on", "info"});
    // Until cuts the log after control_on, so the "info" that closes `expected` is cut off by
    // end() - 1 too. That leaves 5 + 14 + 2 = 21 commands to compare, and whatever the running
    // search sends later cannot disturb the result.
    EXPECT_EQ(Until(session.Sent(kFirst), "SET_MODE=control_on"),
              std::vector<std::string>(expected.begin(), expected.end() - 1));
    EXPECT_TRUE(std::filesystem::exists(session.DataFolder() / "Backup" / (kFirst + ".bak")))
        << "the settings image read is backed up";

    // The search shows the live count rates.
    ASSERT_TRUE(session.StepUntil([&] { return !session.Text(measure::kGammaValue).isEmpty(); }));
    EXPECT_EQ(session.Text(measure::kGammaValue).size(), 4);
    EXPECT_TRUE(session.Text(measure::kGammaError).endsWith('%'));
    EXPECT_FALSE(session.Text(measure::kNeutronValue).isEmpty());

    // The exit lets the instrument go.
    session.Frame().Exit(false);
    // Looks at the very last command, so anything sent after control_off would fail the test as
    // well.
    EXPECT_EQ(session.Sent(kFirst).back(), "SET_MODE=control_off");
}

TEST(ConnectionSequence, OnlyABatteryBelowFortyPercentIsWarnedAbout) {
    // The two levels sit on either side of the limit: 40 must give no notice and no banner, 30
    // must give both. Each level gets a session of its own, so no banner is carried over.
    for (const int level : {40, 30}) {
        SCOPED_TRACE(level);
        ProgramSession session;
        ASSERT_TRUE(session.StartInstrument(kFirst, {"--battery", std::to_string(level)}));
        // Set before StartProgram, so that the first connection attempt already works with this
        // list.
        session.Settings().deviceList = Listed({kFirst});
        ASSERT_TRUE(session.StartProgram());
        ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == kScreenSearch; }));
        EXPECT_EQ(session.Frame().BatteryNotification()->Shown(), level < 40);
        EXPECT_EQ(Banners(session), level < 40 ? 1 : 0);
        if (level < 40) {
            // Thirty minutes on the notice is replaced, not doubled.
            session.Services().Find<measure::Connection>()->BatteryCheck(session.Services());
            // BatteryCheck is called directly instead of waiting for its timer. The battery is
            // still at 30, so the check warns again, and a count of 2 would mean that the old
            // banner had stayed.
            EXPECT_EQ(Banners(session), 1);
            session.Frame().Exit(false);
            EXPECT_FALSE(session.Frame().BatteryNotification()->Shown())
                << "the exit takes it away";
        }
    }
}

// With more than one listed instrument in reach the program must not pick one itself. The test
// goes from the selection through an OK without a choice to the connection with the second
// instrument, and checks that the first one was never spoken to.
TEST(ConnectionSequence, TwoListedInstrumentsGoToTheSelection) {
    ProgramSession session;
    ASSERT_TRUE(session.StartInstrument(kFirst));
    ASSERT_TRUE(session.StartInstrument(kSecond));
    session.Settings().deviceList = Listed({kFirst, kSecond});
    ASSERT_TRUE(session.StartProgram());
    session.Step();
    ASSERT_EQ(session.Screen(), kScreenSelection);
    auto* list =
        qobject_cast<QListWidget*>(session.Services().Controls().ById(measure::kSelectionList));
    ASSERT_TRUE(list);
    // The list has 20 lines however many devices were found; here two carry a name and 18 are
    // empty.
    ASSERT_EQ(list->count(), 20);
    // The line is looked up by its text, so the test does not depend on the order in which the
    // devices were found. It stays -1 if the name is absent, and the assertion after the loop then
    // stops the test before a row is chosen.
    int second = -1;
    for (int line = 0; line < list->count(); ++line)
        if (list->item(line)->text().toStdString() == kSecond)
            second = line;
    ASSERT_GE(second, 0);
    EXPECT_TRUE(list->item(2)->text().isEmpty()) << "lines without a device are empty";

    // OK without a choice does nothing; with one the chosen instrument connects.
    ASSERT_TRUE(app::PressSoftKey(*session.Frame().Window(), 0));
    EXPECT_EQ(session.Screen(), kScreenSelection);
    list->setCurrentRow(second);
    ASSERT_TRUE(app::PressSoftKey(*session.Frame().Window(), 0));
    EXPECT_EQ(session.Screen(), kScreenConnectSelected);
    ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == kScreenSearch; }));
    EXPECT_EQ(session.Program().settings.deviceName,
              std::u16string(kSecond.begin(), kSecond.end()));
    // An empty log shows that listing a device for the selection sends it no command.
    EXPECT_TRUE(session.Sent(kFirst).empty());
    EXPECT_EQ(session.Sent(kSecond).front(), "id") << "no new inquiry, straight to the chosen one";
}

// The instrument is running, but the list names another one. It must be left alone without a
// single command, while the program stays on the first connection screen and polls at the retry
// interval.
TEST(ConnectionSequence, AnUnlistedInstrumentIsNotFound) {
    ProgramSession session;
    ASSERT_TRUE(session.StartInstrument(kFirst));
    session.Settings().deviceList = Listed({"KV_PAGER#00000099"});
    ASSERT_TRUE(session.StartProgram());
    session.Step();
    EXPECT_EQ(session.Program().instrumentKind, state::kKindNone);
    EXPECT_EQ(session.Text(kConnectionLabel), "Instruments are not found!");
    EXPECT_EQ(session.Services().Screens().PollInterval(), measure::kRetryIntervalMs);
    EXPECT_FALSE(session.Frame().Window()->TimerActive(kTimerBattery));
    EXPECT_EQ(session.Screen(), kScreenConnectionFirst);
    EXPECT_TRUE(session.Sent(kFirst).empty());
}

TEST(ConnectionSequence, AnEmptyListIsWarnedAboutAtEveryAttempt) {
    ProgramSession session;
    ASSERT_TRUE(session.StartInstrument(kFirst));
    session.Settings().deviceList.clear();
    ASSERT_TRUE(session.StartProgram());
    const QString warning = app::TextOf(0, 40359);
    // Each Step makes one attempt, so two of them must give two boxes; a warning given once per
    // run would leave the count at 1.
    session.Step();
    session.Step();
    EXPECT_EQ(session.boxes.Count(warning), 2);
    EXPECT_EQ(session.boxes.boxes.front().screen, kScreenModal);
    EXPECT_EQ(session.Text(kConnectionLabel), "Instruments are not found!");
    EXPECT_TRUE(session.Sent(kFirst).empty());
}

TEST(ConnectionSequence, ALostLinkIsNoticedAtOnceAndTheProgramComesBack) {
    ProgramSession session;
    // The value 1 switches the disconnect alarm on; CommunicationDeletesAndAddsInstruments sees
    // the same value as a ticked kDisconnectAlarmBox.
    session.Settings().soundOnDisconnect = 1;
    ASSERT_TRUE(session.StartSearching(kFirst));
    session.StepFor(300);

    // The instrument is switched off: the next tick notices.
    session.StopInstrument(kFirst);
    // The result is not used because the assertion on the next line decides. The limit of 2000 is
    // what holds the program to noticing the loss quickly.
    session.StepUntil([&] { return session.Screen() != kScreenSearch; }, 2000);
    ASSERT_NE(session.Screen(), kScreenSearch);
    session.Step();
    EXPECT_EQ(session.Program().instrumentKind, state::kKindNone);
    EXPECT_TRUE(session.tones.played.empty()) << "the first failed attempts are silent";

    // After more than three failed attempts every further one sounds the disconnect tone.
    ASSERT_TRUE(session.StepUntil([&] { return !session.tones.played.empty(); }, 60000));
    EXPECT_EQ(session.tones.played.front(), measure::DisconnectTone());
    // StepUntil returns at the first tone, so the counter still shows the attempt that caused it:
    // failures 1 to 3 are silent, and 4 is the first number above three.
    EXPECT_EQ(session.Services().Find<measure::Connection>()->Watch().failures, 4);
    EXPECT_EQ(session.Text(kConnectionLabel), "Instruments are not found!");

    // Switched on again: back on the search screen.
    ASSERT_TRUE(session.RestartInstrument(kFirst));
    ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == kScreenSearch; }, 60000));
    // A successful connection sets the counter back to 0, so the next loss starts counting from
    // the beginning.
    EXPECT_EQ(session.Services().Find<measure::Connection>()->Watch().failures, 0);
}

TEST(ConnectionSequence, AnInstrumentFoundAccumulatingKeepsAccumulating) {
    ProgramSession session;
    ASSERT_TRUE(session.StartSearching(kFirst, {"--source", "Cs137:2"}));
    // The instrument starts a spectrum itself: the search step fails, and the
    // connection step finds it accumulating.
    ASSERT_EQ(session.Control(kFirst, "mode spectr_acc"), "ok");
    // Remembers the length of the log so that the check at the end covers just the later commands.
    // Reaching the search screen can itself have put "SET_MODE=search_gn" into the log, and
    // searching all of it would then fail for the wrong reason.
    const size_t before = session.Sent(kFirst).size();
    // The waits are generous: a loaded machine or a sanitizer build is slow.
    ASSERT_TRUE(session.StepUntil(
        [&] { return session.Program().instrumentMode == state::kModeSpectrum; }, 30000));
    auto* spectrum = session.Services().Find<spectrum::SpectrumState>();
    ASSERT_TRUE(spectrum);
    // The accumulation view shows it, and its poll step reads the spectrum
    // as it grows.
    EXPECT_EQ(session.Screen(), frame::kScreenAccumulation);
    EXPECT_FALSE(spectrum->record.dateText.empty());
    // A time above 0 shows that data has been read from the running accumulation, not merely that
    // the view was opened.
    EXPECT_TRUE(session.StepUntil([&] { return spectrum->record.accumulationTime > 0; }, 30000));
    EXPECT_EQ(session.Screen(), frame::kScreenAccumulation);
    const std::vector<std::string> sent = session.Sent(kFirst);
    EXPECT_FALSE(Contains(std::vector<std::string>(sent.begin() + long(before), sent.end()),
                          "SET_MODE=search_gn"))
        << "the accumulation is not stopped";
}

// A failed load of the library ends the program before it takes the instrument: one error box, a
// closed window and no control_on in the log. Compare the refused nuclide library, where
// control_on has been sent by the time the box appears.
TEST(ConnectionSequence, WithoutTheIdentificationLibraryTheProgramEnds) {
    ProgramSession session;
    ASSERT_TRUE(session.StartInstrument(kFirst));
    session.Settings().deviceList = Listed({kFirst});
    // The program runs from a folder with its factory files but without libIsoscan2.so.
    const std::filesystem::path folder = session.Folder("program");
    // The link gives the folder the factory files without copying them. It needs QARN_BIN_DIR in
    // the environment and has to exist before StartProgram is given the folder.
    std::filesystem::create_directory_symlink(
        std::filesystem::path(qEnvironmentVariable("QARN_BIN_DIR").toStdString()) / "data",
        folder / "data");
    ASSERT_TRUE(session.StartProgram(folder));
    session.Step();
    // Asserted, not just expected, because the lines below index the first box.
    ASSERT_EQ(session.boxes.boxes.size(), 1u);
    EXPECT_EQ(session.boxes.boxes[0].text, "Error load Identify library! Error code -1.");
    EXPECT_EQ(session.boxes.boxes[0].caption, "Fatal error");
    EXPECT_EQ(session.boxes.boxes[0].style, uint32_t(QARN_MB_OK | QARN_MB_ICONERROR));
    EXPECT_FALSE(session.Frame().Window()->isVisible()) << "the program ended without asking";
    EXPECT_FALSE(Contains(session.Sent(kFirst), "SET_MODE=control_on"));
}

TEST(ConnectionSequence, ARefusedNuclideLibraryAsksToCheckTheSettings) {
    ProgramSession session;
    ASSERT_TRUE(session.StartInstrument(kFirst));
    session.Settings().deviceList = Listed({kFirst});
    ASSERT_TRUE(session.StartProgram());
    // Changed after StartProgram and before the first Step, so the start itself is ordinary and
    // the connection made in that Step is what meets the unknown library name.
    session.Program().settings.library = u"Gone.lib";
    session.Step();
    ASSERT_EQ(session.boxes.boxes.size(), 1u);
    EXPECT_EQ(session.boxes.boxes[0].text, app::TextOf(0, 40344));
    EXPECT_EQ(session.boxes.boxes[0].caption, app::TextOf(0, 40117));
    EXPECT_EQ(session.Sent(kFirst).back(), "SET_MODE=control_on") << "the instrument is taken";
    // Unlike a missing identification library, this error does not end the connection: the kind
    // remains set.
    EXPECT_EQ(session.Program().instrumentKind, state::kKindGammaNeutron) << "still connected";
}

// Runs the mode commands from a table on one connected session, then checks three special cases:
// the forgotten file name, an instrument that does not answer, and no instrument at all.
TEST(ConnectionSequence, ModeCommandsFollowTheirTable) {
    ProgramSession session;
    ASSERT_TRUE(session.StartSearching(kFirst, {"--kind", "gn"}));
    frame::Services& services = session.Services();
    int historyStarts = 0;
    // The step is replaced by a counter, which lets the table show that the history command starts
    // the history once and the other commands do not.
    services.Steps().historyFromStart = [&] { ++historyStarts; };

    // One command with the state, screen and commands sent that must follow it. The rows share a
    // session and run in order, so each starts where the one before ended. That is why the history
    // row expects the spectrum mode and the quick identification goal: it changes neither, and
    // they are left from the row above. Moving or inserting a row can change what its neighbours
    // must expect.
    struct Case {
        int command;
        int mode;
        int goal;
        int screen;
        std::vector<std::string> sent;
        int historyStarts;
    } cases[] = {
        {kit::kCmdNeutrons,
         state::kModeNeutron,
         state::kGoalNone,
         kScreenNeutron,
         {"info", "SET_MODE=regist_neu"},
         0},
        {kit::kCmdSearch,
         state::kModeSearch,
         state::kGoalNone,
         kScreenSearch,
         {"info", "SET_MODE=search_gn"},
         0},
        {kit::kCmdMeasurementGamma,
         state::kModeDoseRate,
         state::kGoalNone,
         kScreenDoseRate,
         {"info"},
         0},
        {kit::kCmdSpectrumView,
         state::kModeStoredSpectrum,
         state::kGoalNone,
         kScreenSelectSpectrum,
         {},
         0},
        {kit::kCmdSpectrumAccumulation,
         state::kModeSpectrum,
         state::kGoalView,
         kScreenPreAccumulation,
         {"info"},
         0},
        {kit::kCmdQuickIdentification,
         state::kModeSpectrum,
         state::kGoalQuickIdentification,
         kScreenPreAccumulation,
         {"info"},
         0},
        // The history list brings the instrument into search, reads its status and its history.
        {kit::kCmdViewHistory,
         state::kModeSpectrum,
         state::kGoalQuickIdentification,
         kScreenHistoryView,
         {"info", "info", "read_history"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        services.Screens().SetTitleOverride("Spectrum 12");
        historyStarts = 0;
        // The log grows through all rows, so each row compares just the part added after this
        // point.
        const size_t before = session.Sent(kFirst).size();
        ASSERT_TRUE(frame::ModeCommand(services, c.command));
        EXPECT_EQ(session.Program().instrumentMode, c.mode);
        EXPECT_EQ(session.Program().accumulationGoal, c.goal);
        EXPECT_EQ(session.Screen(), c.screen);
        const std::vector<std::string> sent = session.Sent(kFirst);
        std::vector<std::string> now(sent.begin() + long(before), sent.end());
        // A history of several blocks takes as many readings.
        while (now.size() > c.sent.size() && now.back() == "read_history")
            now.pop_back();
        // Surplus "read_history" entries at the end have been dropped by now: "info", "info" and
        // three times "read_history" shrink to the three commands the row lists.
        EXPECT_EQ(now, c.sent);
        EXPECT_EQ(historyStarts, c.historyStarts);
    }
    EXPECT_TRUE(services.Screens().TitleOverride().isEmpty()) << "history clears no title";

    // The spectrum commands forget the spectrum file shown before.
    auto* spectrumState = services.Find<spectrum::SpectrumState>();
    ASSERT_TRUE(spectrumState);
    for (int command :
         {kit::kCmdSpectrumView, kit::kCmdSpectrumAccumulation, kit::kCmdQuickIdentification}) {
        // Set again for each command, since the one before has just cleared it; without that the
        // later commands would pass without doing anything.
        spectrumState->fileName = u"old.spe";
        ASSERT_TRUE(frame::ModeCommand(services, command));
        EXPECT_TRUE(spectrumState->fileName.empty()) << command;
    }

    // An instrument that cannot be brought into search starts no accumulation.
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSearch));
    ASSERT_EQ(session.Screen(), kScreenSearch);
    // The quick identification above left its goal behind. Clearing it by hand lets the check
    // below tell whether the failed command set a goal of its own.
    session.Program().accumulationGoal = state::kGoalNone;
    ASSERT_EQ(session.Control(kFirst, "faults drop=1"), "ok");
    // The fault is switched on for this one command and off again before the checks. ModeCommand
    // returns true even though the mode does not change, so the mode, goal and screen have to show
    // that nothing was started.
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumAccumulation));
    ASSERT_EQ(session.Control(kFirst, "faults drop=0"), "ok");
    EXPECT_EQ(session.Program().instrumentMode, state::kModeSearch);
    EXPECT_EQ(session.Program().accumulationGoal, state::kGoalNone);
    EXPECT_EQ(session.Screen(), kScreenSearch);

    // Without an instrument the commands that need one do nothing.
    session.Program().instrumentKind = state::kKindNone;
    for (int command : {kit::kCmdSearch, kit::kCmdNeutrons, kit::kCmdMeasurementGamma}) {
        // True means here that the command was recognised, not that it had an effect.
        ASSERT_TRUE(frame::ModeCommand(services, command)) << command;
        EXPECT_EQ(session.Screen(), kScreenSearch) << command;
    }
}

// The settings menu's line, chosen.
bool OpenSetting(ProgramSession& session, int textId) {
    // The steps depend on each other: the menu entry opens the settings list, a line is selected
    // in it, and the first soft key opens that line. The && stops at the first step that fails, so
    // no key is pressed on the wrong screen.
    return session.Choose(1, app::TextOf(0, 40124)) &&
           session.SelectLine(kSettingsMenuList, app::TextOf(0, textId)) && session.Press(0);
}

// Checks both directions: the boxes start from what the instrument reports, and OK sends the
// changed values to it and writes the program's own sound setting to the file.
TEST(SettingsScreens, SoundAndVibrationFollowTheInstrumentAndSetIt) {
    ProgramSession session;
    ASSERT_TRUE(session.StartSearching(kFirst, {"--sound", "on", "--vibro", "off"}));
    ASSERT_TRUE(OpenSetting(session, 40179));  // "Sound & Vibro"
    ASSERT_EQ(session.Screen(), kScreenSound);
    kit::ScreenControls& controls = session.Services().Controls();
    EXPECT_EQ(session.Text(measure::kSoundBox), "Sound On/Off");
    EXPECT_TRUE(controls.IsChecked(measure::kSoundBox));
    EXPECT_FALSE(controls.IsChecked(measure::kVibroBox));
    EXPECT_TRUE(controls.IsChecked(measure::kPdaSoundBox));

    // Every box is turned to the opposite of its starting state (on, off, on becomes off, on,
    // off), so a value that was not carried over cannot pass unnoticed.
    controls.SetChecked(measure::kSoundBox, false);
    controls.SetChecked(measure::kVibroBox, true);
    controls.SetChecked(measure::kPdaSoundBox, false);
    ASSERT_TRUE(session.Press(0));
    EXPECT_EQ(session.Screen(), kScreenSettingsMenu);
    const std::vector<std::string> sent = session.Sent(kFirst);
    // Takes the last two commands in the order sent. The space after "put_sound off" belongs to
    // the command and is compared too, while "put_vibro on" has none.
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
              (std::vector<std::string>{"put_sound off ", "put_vibro on "}));
    EXPECT_EQ(session.Program().settings.ppcSound, 0u);
    // The line end is part of the text looked for, so a longer value beginning with 0 would not
    // match.
    EXPECT_NE(session.SettingsFile().find("PPC Sound=0\r\n"), std::string::npos)
        << "OK writes the settings";

    // The instrument keeps them: the screen shows them again.
    ASSERT_TRUE(session.SelectLine(kSettingsMenuList, app::TextOf(0, 40179)) && session.Press(0));
    EXPECT_FALSE(controls.IsChecked(measure::kSoundBox));
    EXPECT_TRUE(controls.IsChecked(measure::kVibroBox));
}

TEST(SettingsScreens, CommunicationDeletesAndAddsInstruments) {
    ProgramSession session;
    session.Settings().soundOnDisconnect = 1;
    ASSERT_TRUE(session.StartSearching(kFirst));
    ASSERT_TRUE(OpenSetting(session, 40183));  // "Communication"
    ASSERT_EQ(session.Screen(), kScreenCommunication);
    auto* list =
        qobject_cast<QListWidget*>(session.Services().Controls().ById(measure::kInstrumentList));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 1);
    // The test selects no line before it presses Delete, so it relies on this position for the
    // instrument to be deleted.
    EXPECT_EQ(list->currentRow(), 0) << "positioned on the instrument in use";
    EXPECT_TRUE(session.Services().Controls().IsChecked(measure::kDisconnectAlarmBox));
    auto* networks =
        qobject_cast<QListWidget*>(session.Services().Controls().ById(measure::kNetworkList));
    ASSERT_TRUE(networks);
    EXPECT_GE(networks->count(), 1);

    // Delete asks first; No keeps the instrument, Yes leaves an empty line.
    session.boxes.answers = {QARN_ID_NO, QARN_ID_YES};
    // The answers are used up in order, one for each question: the first Delete gets No, the
    // second Yes.
    session.Command(measure::kDeleteButton);
    EXPECT_EQ(session.Program().settings.deviceList, Listed({kFirst}));
    session.Command(measure::kDeleteButton);
    EXPECT_EQ(session.Program().settings.deviceList, u"\r\n");
    // The setting still holds "\r\n" at this point, so this also shows that an empty entry gets no
    // line on the screen.
    EXPECT_EQ(list->count(), 0);

    // Add: the inquiry's devices to choose from, the chosen one listed and connected.
    session.Command(measure::kAddButton);
    ASSERT_EQ(session.Screen(), kScreenSelection);
    ASSERT_TRUE(session.SelectLine(measure::kSelectionList, QString::fromStdString(kFirst)));
    ASSERT_TRUE(session.Press(0));
    // Searched for instead of compared as a whole, because the empty line left by the deletion may
    // still stand beside the new entry.
    EXPECT_NE(session.Program().settings.deviceList.find(u"KV_PAGER#00000042\r\n"),
              std::u16string::npos);
    EXPECT_NE(session.SettingsFile().find(kFirst + "\r\n"), std::string::npos)
        << "the choice writes the settings";
    ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == kScreenSearch; }));
}

TEST(SettingsScreens, FactorySettingsKeepTheInstrumentListOnDisk) {
    ProgramSession session;
    ASSERT_TRUE(session.StartSearching(kFirst));
    // Both answers have to be ready before OpenSetting, as its last key press already runs the
    // reset: Yes for the question, OK for the notice about the restart.
    session.boxes.answers = {QARN_ID_YES, QARN_ID_OK};
    ASSERT_TRUE(OpenSetting(session, 40188));  // "Factory settings"
    EXPECT_EQ(session.boxes.Count(app::TextOf(0, 40268)), 1) << "restart needed: it worked";
    // The name must follow "Device list=" directly, so the instrument has to be the first entry of
    // the list kept. The program is still running here, which is what proves the immediate write.
    EXPECT_NE(session.SettingsFile().find("Device list=" + kFirst + "\r\n"), std::string::npos)
        << "written at once, not only at the exit";
    EXPECT_NE(session.SettingsFile().find("Device name=" + kFirst), std::string::npos);
}

}  // namespace

}  // namespace qarn::test
