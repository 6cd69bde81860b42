/*
 * Runs the frame in the test process on a temporary data folder and checks what start-up, exit,
 * restart, factory reset and an unusable folder leave on the screen, in the program state and on
 * disk. Each frame test attaches the box recorder before Start, since Start itself may open a box,
 * then drives the program through commands, soft keys, popup lines or Exit. Answers to questions
 * are queued before the action that asks them. The last test needs no frame and checks only how
 * the list of problems is worded.
 */
#include "app/app_frame.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "app/frame_test_support.h"
#include "measure/connection.h"
#include "platform/tone/tone_output.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"
#include "ui/kit/menu_bar.h"

namespace qarn::app {

namespace {

using namespace qarn::frame;
using namespace qarn::measure;

namespace fs = std::filesystem;

// Binary mode keeps the line ends as written, which the checks for "\r\n" rely on. A file that
// cannot be opened gives an empty string, so a search in it fails.
std::string FileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The whole frame started in this process, as the program starts it, on a
// data folder of the test's own and without an instrument link.
class StartedFrame : public ::testing::Test {
  protected:
    // Declared first, so the application object exists before the other members and before the
    // frames that create widgets.
    QApplication& app = platform::TestApp();
    QTemporaryDir temp;
    BoxAnswerer boxes;

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // The single-instance lock and socket live in a runtime folder of the test's own.
        const QString runtime = temp.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        // Owner-only access is what the XDG rules ask of a runtime folder.
        QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }

    fs::path DataFolder() const { return fs::path(temp.filePath("data").toStdString()); }

    // The Bluetooth options stay unset, so Start makes no link. QARN_BIN_DIR has to name the
    // folder of the built program, and ALSA's "null" device lets the tone output open on a machine
    // without sound.
    StartOptions Options(fs::path dataFolder) const {
        StartOptions options;
        options.commandLine.dataDir = std::move(dataFolder);
        options.programFile =
            fs::path(qEnvironmentVariable("QARN_BIN_DIR").toStdString()) / "QarnIdentify";
        options.toneDevice = "null";
        return options;
    }

    // The frame under test: the boxes record its screens, T gives its texts.
    void Watch(AppFrame& frame) {
        current = &frame;
        boxes.Watch(frame.Services());
    }
    // Reads the language base at each call, so the expected text follows a language change. Watch
    // must have set the current frame before.
    QString T(int id) const { return kit::LoadString(current->Program().languageBase, id); }

    AppFrame* current = nullptr;
};

TEST_F(StartedFrame, StartsOnTheConnectionScreenWithTheStartPopup) {
    AppFrame frame;
    Watch(frame);
    ASSERT_TRUE(frame.Start(Options(DataFolder())));
    platform::MainWindow& window = *frame.Window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.objectName(), "QarnApp");
    EXPECT_EQ(window.windowTitle(), "QarnIdentify /KV ZIR/");
    EXPECT_EQ(frame.Services().Screens().CurrentScreen(), kScreenConnection);
    EXPECT_EQ(frame.Services().Controls().TextOf(kConnectionLabel), T(40107));
    EXPECT_FALSE(window.MenuBar()->Model().keys[0].visible);
    // Painted before the settings are read: the popup of the advanced mode.
    EXPECT_EQ(PopupTexts(window, 1), QStringList({T(40124), T(40109), T(40122)}));
    EXPECT_TRUE(window.TimerActive(kTimerPoll));
    EXPECT_TRUE(window.TimerActive(kTimerIdle));
    EXPECT_NE(frame.ReportBuffer(), nullptr);
    // Index 80009 is the last element of the 80010, so this shows that the buffer is zeroed to its
    // end.
    EXPECT_EQ(frame.ReportBuffer()[kReportBufferSize - 1], u'\0');
    EXPECT_TRUE(frame.Tone()->IsOpen());

    // The folders: factory files seeded, the settings file written at once.
    EXPECT_TRUE(fs::exists(DataFolder() / "IniSetting.ini"));
    EXPECT_TRUE(fs::exists(DataFolder() / "Identify.set"));
    EXPECT_EQ(frame.Layout().identifyLibrary.filename(), "libIsoscan2.so");
    // The stored program path comes from the layout of this run, which Start writes into the
    // settings after loading them.
    EXPECT_EQ(frame.Program().settings.fileName, frame.Layout().programFile.u16string());

    // The first poll step: the empty instrument list is a warning, then "not found".
    ASSERT_TRUE(platform::ProcessEventsUntil([&] { return !boxes.boxes.empty(); }));
    // The recorder notes the screen at the time of the box, so this shows that the warning came up
    // on the modal screen and not on the connection screen.
    EXPECT_EQ(boxes.boxes[0].text, T(40359));
    EXPECT_EQ(boxes.boxes[0].screen, kScreenModal);
    EXPECT_EQ(frame.Services().Controls().TextOf(kConnectionLabel), T(40110));
    // The failed search has changed the poll interval to the retry interval, so the next attempt
    // comes after that time.
    EXPECT_EQ(frame.Services().Screens().PollInterval(), kRetryIntervalMs);
    EXPECT_EQ(frame.Services().Screens().CurrentScreen(), kScreenConnectionFirst);
    EXPECT_EQ(PopupTexts(window, 1), QStringList({T(40108), T(40109), T(40122)}))
        << "a fresh installation runs in the simple mode";
}

TEST_F(StartedFrame, ExitAsksAndNoReturnsToTheScreenBefore) {
    AppFrame frame;
    Watch(frame);
    ASSERT_TRUE(frame.Start(Options(DataFolder())));
    // With an empty list the poll step would open a warning box of its own, which would upset the
    // box count and use up a queued answer.
    frame.Program().settings.deviceList = u"KV7711#00000001\r\n";
    // A screen other than the connection screen, so that the return after No can be told from a
    // jump to the start.
    ASSERT_TRUE(frame::ModeCommand(frame.Services(), kit::kCmdAbout));
    ASSERT_EQ(frame.Services().Screens().CurrentScreen(), kScreenAbout);

    boxes.answers = {QARN_ID_NO};
    frame.Exit(true);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, T(40113));
    EXPECT_EQ(boxes.boxes[0].caption, T(40112));
    EXPECT_EQ(boxes.boxes[0].style, uint32_t(QARN_MB_YESNO | QARN_MB_ICONWARNING));
    EXPECT_EQ(boxes.boxes[0].screen, kScreenModal);
    EXPECT_EQ(frame.Services().Screens().CurrentScreen(), kScreenAbout);
    // The label has its text again only if the screen was entered anew, not merely made current.
    EXPECT_FALSE(frame.Services().Controls().TextOf(kAboutLabel).isEmpty());
    EXPECT_TRUE(frame.Window()->isVisible());

    // Yes: the settings are written, the timers stop and the window goes.
    fs::remove(DataFolder() / "IniSetting.ini");
    boxes.answers = {QARN_ID_YES};
    // Leaves the About screen, whose menu is not the start popup that holds the exit line.
    ASSERT_TRUE(PressSoftKey(*frame.Window(), 0));
    ASSERT_EQ(frame.Services().Screens().CurrentScreen(), kScreenConnection);
    frame.Services().Screens().RunPollStep();  // the connection step brings the start popup back
    // Takes the path of a real user: the popup line reaches the exit operation that Start
    // installed, which asks and gets the queued Yes.
    ASSERT_TRUE(ChooseFromPopup(*frame.Window(), 1, T(40109)));
    EXPECT_FALSE(frame.Window()->isVisible());
    EXPECT_FALSE(frame.Window()->TimerActive(kTimerPoll));
    EXPECT_FALSE(frame.Window()->TimerActive(kTimerIdle));
    EXPECT_EQ(frame.ReportBuffer(), nullptr);
    EXPECT_FALSE(frame.Tone()->IsOpen());
    EXPECT_EQ(frame.Services().Screens().CurrentScreen(), kScreenConnectionFirst);
    EXPECT_TRUE(fs::exists(DataFolder() / "IniSetting.ini"));
}

TEST_F(StartedFrame, SettingsSurviveARestart) {
    {
        // The inner scope destroys the first frame and so gives up its single-instance claim;
        // otherwise the second Start would return false.
        AppFrame frame;
        Watch(frame);
        ASSERT_TRUE(frame.Start(Options(DataFolder())));
        platform::MainWindow& window = *frame.Window();
        // Set directly in the state, so the test also shows that Exit writes values no screen has
        // saved.
        frame.Program().settings.programMode = state::kAdvancedMode;
        ASSERT_TRUE(frame::ModeCommand(frame.Services(), kit::kCmdSettings));
        auto* list =
            qobject_cast<QListWidget*>(frame.Services().Controls().ById(kSettingsMenuList));
        ASSERT_NE(list, nullptr);
        list->setCurrentItem(list->findItems(T(40184), Qt::MatchExactly).value(0));
        ASSERT_TRUE(PressSoftKey(window, 0));
        ASSERT_EQ(frame.Services().Screens().CurrentScreen(), kScreenLanguages);
        qobject_cast<QRadioButton*>(frame.Services().Controls().ById(kLanguageRussianButton))
            ->click();
        ASSERT_TRUE(PressSoftKey(window, 0));
        boxes.answers = {QARN_ID_YES};
        frame.Exit(true);
        ASSERT_FALSE(window.isVisible());
    }
    const std::string text = FileText(DataFolder() / "IniSetting.ini");
    // The blank line after the value is part of the expected file format, and matching it keeps
    // "Language=1" from being found at the start of a longer number.
    EXPECT_NE(text.find("Language=1\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find("Programm mode=9\r\n\r\n"), std::string::npos);

    AppFrame again;

    Watch(again);
    ASSERT_TRUE(again.Start(Options(DataFolder())));
    EXPECT_EQ(again.Program().settings.language, 1);
    EXPECT_EQ(again.Program().languageBase, state::kLanguageRussian);
    EXPECT_EQ(again.Program().settings.programMode, state::kAdvancedMode);
    // The first poll step shows the connection screen in the new language.
    again.Program().settings.deviceList = u"KV7711#00000001\r\n";
    // Run by hand, without waiting for the poll timer. Start painted the screen before it read the
    // settings, so the Russian texts show up only with this step.
    again.Services().Screens().RunPollStep();
    EXPECT_EQ(again.Services().Controls().TextOf(kConnectionLabel),
              kit::LoadString(state::kLanguageRussian, 40110));
    EXPECT_EQ(PopupTexts(*again.Window(), 1).front(),
              kit::LoadString(state::kLanguageRussian, 40124));
}

TEST_F(StartedFrame, FactorySettingsReplaceTheProgramsFilesAndLastPastExit) {
    AppFrame frame;
    Watch(frame);
    ASSERT_TRUE(frame.Start(Options(DataFolder())));
    // A reference into the frame's own state: the checks after the reset see the values in force,
    // not a copy.
    state::Settings& settings = frame.Program().settings;
    settings.programMode = state::kAdvancedMode;
    settings.language = 2;
    settings.deviceList = u"KV7711#00000001\r\n";
    // The temporary stream is closed at the end of the statement, so the changed text is on disk
    // before the reset is tried.
    std::ofstream(DataFolder() / "Identify.set") << "changed by the user";
    ASSERT_TRUE(frame::ModeCommand(frame.Services(), kit::kCmdSettings));
    auto* list = qobject_cast<QListWidget*>(frame.Services().Controls().ById(kSettingsMenuList));
    ASSERT_NE(list, nullptr);

    // No: nothing changes.
    list->setCurrentItem(list->findItems(T(40188), Qt::MatchExactly).value(0));
    boxes.answers = {QARN_ID_NO};
    ASSERT_TRUE(PressSoftKey(*frame.Window(), 0));
    EXPECT_EQ(FileText(DataFolder() / "Identify.set"), "changed by the user");

    // Looked up again instead of reusing the pointer, since coming back from the question may have
    // built the menu's controls anew.
    list = qobject_cast<QListWidget*>(frame.Services().Controls().ById(kSettingsMenuList));
    list->setCurrentItem(list->findItems(T(40188), Qt::MatchExactly).value(0));
    boxes.answers = {QARN_ID_YES};
    ASSERT_TRUE(PressSoftKey(*frame.Window(), 0));
    // One box from the refused round and two from the accepted one: its question and then the
    // message that there is no instrument to restore.
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[1].text, T(40266));
    EXPECT_EQ(boxes.boxes[2].text, T(40267)) << "no instrument to restore";
    EXPECT_EQ(frame.Services().Screens().CurrentScreen(), kScreenSettingsMenu);
    // The reset has to bring back exactly the bytes kept in the Backup folder.
    EXPECT_EQ(FileText(DataFolder() / "Identify.set"),
              FileText(DataFolder() / "Backup" / "Identify.set"));
    EXPECT_EQ(settings.language, 0) << "the factory settings are in force";
    EXPECT_EQ(settings.programMode, state::kSimpleMode);
    EXPECT_EQ(settings.deviceList, u"KV7711#00000001\r\n") << "the instruments stay";

    // Writing the settings at exit keeps the factory values.
    frame.Exit(false);
    // Exit saves the state in memory, so these lines would hold language 2 and the advanced mode
    // if the reset had changed only the files.
    const std::string written = FileText(DataFolder() / "IniSetting.ini");
    EXPECT_NE(written.find("Language=0\r\n"), std::string::npos);
    EXPECT_NE(written.find("Programm mode=2\r\n"), std::string::npos);
}

TEST_F(StartedFrame, AnUnusableDataFolderIsReportedOnceAndTheProgramRunsOn) {
    // A data folder below a plain file can never be made.
    std::ofstream(temp.filePath("file").toStdString()) << "x";
    AppFrame frame;
    Watch(frame);
    ASSERT_TRUE(frame.Start(Options(fs::path(temp.filePath("file").toStdString()) / "data")));
    // Preparing the folder and loading the settings can each fail here, yet their problems share
    // one box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains("file/data")) << boxes.boxes[0].text.toStdString();
    // The settings could not be read, so the language is still the default one with base 0.
    EXPECT_EQ(boxes.boxes[0].caption, kit::LoadString(0, 40112));
    EXPECT_EQ(frame.Services().Screens().CurrentScreen(), kScreenConnection);
    EXPECT_TRUE(frame.Window()->isVisible());

    // The settings live in memory; writing them at exit says nothing again.
    frame.Program().settings.language = 2;
    // This save cannot reach the folder either, but the problem has been reported once, so no
    // second box opens.
    frame.Exit(false);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_FALSE(frame.Window()->isVisible());
}

TEST(DataProblems, ALongListIsCutWithACountOfTheRest) {
    std::vector<std::string> problems;
    // Twelve problems against a limit of five: numbers 1 to 5 are listed, number 6 is the first
    // one cut, and 12 - 5 = 7 are counted.
    for (int i = 1; i <= 12; ++i)
        problems.push_back("Lib/library" + std::to_string(i) + ".lib cannot be copied");
    const QString text = DataProblemsText(problems);
    EXPECT_TRUE(text.contains("library5.lib"));
    EXPECT_FALSE(text.contains("library6.lib"));
    EXPECT_TRUE(text.contains("... and 7 more.")) << text.toStdString();
    // A list within the limit must not get the counting line.
    const QString few = DataProblemsText({"IniSetting.ini cannot be written"});
    EXPECT_TRUE(few.contains("IniSetting.ini cannot be written"));
    EXPECT_FALSE(few.contains("more."));
}

}  // namespace

}  // namespace qarn::app
