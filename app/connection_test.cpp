/*
 * Runs the whole application frame against an instrument played by the test itself. Options points
 * the emulated Bluetooth stack at the pty, so what the frame sends after Start and RunPollStep
 * arrives in Answer, which records the command and makes up the reply. The tests steer the replies
 * through batteryTenths, infoMode and refusesModes, then compare the recorded commands with the
 * screen, the program state and the notice. Poll steps and battery checks are called directly
 * instead of waiting for their timers.
 */
#include "measure/connection.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "app/app_frame.h"
#include "app/frame_test_support.h"
#include "link/pty_instrument.h"
#include "platform/gui/notification.h"
#include "spectrum/spectrum_state.h"
#include "state/settings_file.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"
#include "ui/kit/menu_bar.h"

namespace qarn::app {

namespace {

using namespace qarn::frame;
using namespace qarn::measure;

namespace fs = std::filesystem;

// The settings' device list, the emulator's instrument list and the reply frames have to agree on
// this name.
constexpr const char* kName = "KV_PAGER#00000042";

// The program with its instrument link on the emulator's Bluetooth stack and
// an instrument played on a pty: the connection screen finds and identifies
// it, and the exit talks to it.
class ConnectedFrame : public ::testing::Test {
  protected:
    QApplication& app = platform::TestApp();
    QTemporaryDir temp;
    BoxAnswerer boxes;
    // Answer holds it while it touches commands, batteryTenths or infoMode; refusesModes is atomic
    // and needs no lock.
    std::mutex mutex;
    std::vector<std::string> commands;  // what the instrument was asked, in order
    // The level get_battery answers with, in hex tenths; empty: a reply without a level.
    std::string batteryTenths = "5";
    // Whether the instrument refuses every mode it is asked for, and the mode
    // its status names.
    std::atomic<bool> refusesModes{false};
    std::string infoMode = "search_gn";
    // Declared last, so the members Answer uses are built before the instrument and destroyed
    // after it.
    link::PtyInstrument instrument{[this](std::string_view request) { return Answer(request); }};

    // The frame under test: the boxes record its screens.
    void Watch(AppFrame& frame) { boxes.Watch(frame.Services()); }

    // Records every request before choosing a reply, so refused and unknown commands also show up
    // in Commands.
    std::string Answer(std::string_view request) {
        // "<name> $<sequence> <command> CRC=<checksum>"
        const size_t start = request.find(' ', request.find('$')) + 1;
        // Looking for '$' first skips any space before the sequence. From "KV_PAGER#00000042 $7
        // SET_MODE=search_gn CRC=1f" this takes "SET_MODE=search_gn".
        const std::string command(request.substr(start, request.rfind(" CRC=") - start));
        {
            // The lock ends with this block, because the battery and info branches below take the
            // same non-recursive mutex again.
            std::lock_guard lock(mutex);
            commands.push_back(command);
        }
        // The tests expect this identity to become kKindGammaNeutron.
        if (command == "id")
            return link::ReplyFrame(kName, " ", "id=gn ");
        // With "5" the reply holds "get_battery n=5 "; with an empty string the n= field is left
        // out altogether.
        if (command == "get_battery") {
            const std::string tenths = BatteryTenths();
            return link::ReplyFrame(
                kName, " ", tenths.empty() ? "get_battery " : "get_battery n=" + tenths + " ");
        }
        // An accepted mode is echoed without the nine characters of "SET_MODE=":
        // "SET_MODE=search_gn" is answered with "search_gn ".
        if (command.starts_with("SET_MODE="))
            return link::ReplyFrame(kName, " ",
                                    refusesModes ? std::string("error ") : command.substr(9) + " ");
        // The status names infoMode whatever SET_MODE asked for before; accepting a mode does not
        // change it.
        if (command == "info") {
            std::lock_guard lock(mutex);
            return link::ReplyFrame(kName, " ", infoMode + " cps=1a ");
        }
        if (command == "read_history")  // an empty history
            return link::ReplyFrame(kName, " ", "read_history blk=0 0000 0000 0000 0000 ");
        return {};
    }

    std::string BatteryTenths() {
        std::lock_guard lock(mutex);
        return batteryTenths;
    }

    // Returns a copy, so a test can compare it without holding the lock.
    std::vector<std::string> Commands() {
        std::lock_guard lock(mutex);
        return commands;
    }

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        const QString runtime = temp.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        // The runtime directory has to belong to its user alone, hence mode 0700.
        QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        // No desktop: the low-battery notice is the window's banner.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // A settings file that lists the instrument.
        const fs::path data = temp.filePath("data").toStdString();
        fs::create_directories(data);
        state::Settings settings = state::DefaultSettings();
        settings.deviceList = u"KV_PAGER#00000042\r\n";
        settings.programMode = state::kAdvancedMode;
        settings.usable = true;
        state::SettingsFile(data / "IniSetting.ini", data / "Lib").SaveSettings(settings);
    }

    StartOptions Options() const {
        StartOptions options;
        options.commandLine.dataDir = fs::path(temp.filePath("data").toStdString());
        // QARN_BIN_DIR has to be set in the environment of the test run for this to be a full
        // path.
        options.programFile =
            fs::path(qEnvironmentVariable("QARN_BIN_DIR").toStdString()) / "QarnIdentify";
        options.toneDevice = "null";
        // Each emulated instrument is given as name=path, for example
        // KV_PAGER#00000042=/dev/pts/3.
        options.bluetooth = platform::BluetoothOptions{
            .backend = "emulator",
            .emulatorInstruments = std::string(kName) + "=" + instrument.Path()};
        return options;
    }
};

TEST_F(ConnectedFrame, FindsTheInstrumentReadsItsBatteryAndLetsItGoAtExit) {
    AppFrame frame;
    Watch(frame);
    ASSERT_TRUE(frame.Start(Options()));
    frame.Services().Screens().RunPollStep();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(frame.Program().instrumentKind, state::kKindGammaNeutron);
    EXPECT_EQ(frame.Services().Controls().TextOf(kConnectionLabel),
              "Instrument KV_PAGER#00000042 is found...");
    EXPECT_TRUE(frame.Window()->TimerActive(kTimerBattery));
    // The exact list also pins the order: identity first, then the battery, and nothing else
    // during the connection.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"id", "get_battery"}));

    // The power screen reads the level again: 5 tenths, 50 percent.
    ASSERT_TRUE(frame::ModeCommand(frame.Services(), kit::kCmdSettings));
    ASSERT_TRUE(frame.Services().Screens().Open(kScreenPower));
    EXPECT_EQ(frame.Services().Controls().TextOf(kInstrumentPowerText), " 50%");

    // Exit from an accumulation: back to search, then the remote control is released.
    frame.Program().instrumentMode = state::kModeSpectrum;
    frame.Exit(false);
    const std::vector<std::string> sent = Commands();
    // Five are the identity, two battery readings and the two mode changes at exit. The check also
    // keeps end() - 2 below within the vector.
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
              (std::vector<std::string>{"SET_MODE=search_gn", "SET_MODE=control_off"}));
    EXPECT_FALSE(frame.Window()->isVisible());
}

TEST_F(ConnectedFrame, AnInstrumentOutOfRangeIsNotFoundAndRetriedLater) {
    // Closed before the frame starts, so not even the first attempt gets a connection.
    instrument.Close();
    AppFrame frame;
    Watch(frame);
    ASSERT_TRUE(frame.Start(Options()));
    frame.Services().Screens().RunPollStep();
    EXPECT_EQ(frame.Program().instrumentKind, state::kKindNone);
    EXPECT_EQ(frame.Services().Controls().TextOf(kConnectionLabel), "Instruments are not found!");
    EXPECT_EQ(frame.Services().Screens().PollInterval(), kRetryIntervalMs);
    // The poll timer has to stay active, or there would be no further attempt; the battery timer
    // has nothing to read.
    EXPECT_TRUE(frame.Window()->TimerActive(kTimerPoll));
    EXPECT_FALSE(frame.Window()->TimerActive(kTimerBattery));
    EXPECT_EQ(frame.Services().Screens().CurrentScreen(), kScreenConnectionFirst);
    frame.Exit(false);
    EXPECT_TRUE(Commands().empty()) << "nothing is sent to an instrument never connected";
}

// The banners over the client area, the low-battery notice's.
int Banners(const AppFrame& frame) {
    // Counts the labels by object name, which reveals a second banner that Shown() alone would
    // not.
    return static_cast<int>(
        frame.Window()->Client()->findChildren<QLabel*>("notificationBanner").size());
}

// Goes through the levels around the limit, each with a frame of its own. The digits are
// hexadecimal, so "a" is ten tenths, or 100 percent.
TEST_F(ConnectedFrame, OnlyABatteryBelowFortyPercentIsWarnedAbout) {
    struct Case {
        const char* tenths;
        bool warned;
    };
    // The instrument reports tenths: 4 is exactly 40 %, 3 is 30 %; a reply without one is no level.
    for (const Case c :
         {Case{"a", false}, Case{"4", false}, Case{"3", true}, Case{"0", true}, Case{"", false}}) {
        SCOPED_TRACE(c.tenths);
        {
            // Set before the frame starts, since the battery is read within the same poll step
            // that connects.
            std::lock_guard lock(mutex);
            batteryTenths = c.tenths;
        }
        AppFrame frame;
        Watch(frame);
        ASSERT_TRUE(frame.Start(Options()));
        frame.Services().Screens().RunPollStep();
        ASSERT_EQ(frame.Program().instrumentKind, state::kKindGammaNeutron);
        EXPECT_EQ(frame.BatteryNotification()->Shown(), c.warned);
        EXPECT_EQ(Banners(frame), c.warned ? 1 : 0);
        // Expected in every case, including the reply without a level: a missing reading must not
        // end the periodic checks.
        EXPECT_TRUE(frame.Window()->TimerActive(kTimerBattery));
        frame.Exit(false);
    }
    // Whole tenths cannot give 39 percent, so the exact limit is checked on the function itself.
    EXPECT_TRUE(BatteryLow(39));
    EXPECT_FALSE(BatteryLow(40));
}

TEST_F(ConnectedFrame, TheLowBatteryNoticeIsReplacedAndGoesWhenTheInstrumentIsLost) {
    batteryTenths = "1";
    AppFrame frame;
    Watch(frame);
    ASSERT_TRUE(frame.Start(Options()));
    frame.Services().Screens().RunPollStep();
    const platform::UserNotification* notice = frame.BatteryNotification();
    ASSERT_TRUE(notice->Shown());
    ASSERT_EQ(Banners(frame), 1);
    const QString text = notice->Banner()->text();
    EXPECT_TRUE(text.contains("<b>Power</b>"));
    EXPECT_TRUE(text.contains(
        "The KV_PAGER#00000042 instrument's battery is low! Please, replace the battery."));

    // Thirty minutes on: the battery is read again and the notice replaced, not doubled.
    frame.Services().Find<measure::Connection>()->BatteryCheck(frame.Services());
    EXPECT_TRUE(notice->Shown());
    EXPECT_EQ(Banners(frame), 1);
    const std::vector<std::string> sent = Commands();
    // One reading comes from connecting, the other from the direct call; without this count an
    // unchanged old notice would pass the checks above.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "get_battery"), 2);

    // The connection is lost and the next attempt finds nothing.
    instrument.Close();
    // Cleared by hand, because the poll step makes no new attempt while a kind is set. With the
    // pty closed, that attempt must fail.
    frame.Program().instrumentKind = state::kKindNone;
    frame.Services().Screens().RunPollStep();
    EXPECT_EQ(frame.Services().Controls().TextOf(kConnectionLabel), "Instruments are not found!");
    EXPECT_FALSE(notice->Shown());
    EXPECT_EQ(Banners(frame), 0);
    EXPECT_FALSE(frame.Window()->TimerActive(kTimerBattery));
    frame.Exit(false);
}

TEST_F(ConnectedFrame, TheExitTakesTheLowBatteryNoticeAway) {
    batteryTenths = "2";
    AppFrame frame;
    Watch(frame);
    ASSERT_TRUE(frame.Start(Options()));
    frame.Services().Screens().RunPollStep();
    ASSERT_TRUE(frame.BatteryNotification()->Shown());
    frame.Exit(false);
    // The notification object is still there after Exit and can be asked; only its banner is gone.
    EXPECT_FALSE(frame.BatteryNotification()->Shown());
    EXPECT_EQ(Banners(frame), 0);
}

// A screen of the test's own in place of one not built, with the facts the
// table has for it: the MODE commands can open it.
void PlugTestScreen(frame::Services& services, int number) {
    // Works on a copy of the table's entry, so title, interval and the other facts stay. The
    // number must already be in the table, as the result of Find is used unchecked.
    ScreenDefinition screen = *services.Screens().Table().Find(number);
    // Captures the number by value, since the function outlives this call.
    screen.paint = [number](frame::Services& s) {
        s.Controls().AddLabel(0, QString("screen %1").arg(number));
        return s.BuildControls();
    };
    // A screen with a poll interval keeps a poll that only re-arms; one with interval 0 gets none.
    screen.poll = screen.pollIntervalMs
                      ? PollFunction([](frame::Services&) { return PollResult::kRearm; })
                      : nullptr;
    ASSERT_TRUE(services.Screens().Table().Add(std::move(screen))) << number;
}

// Runs each MODE command and checks the mode, goal, screen, sent commands and steps it leads to,
// then the cases where a command must change nothing.
TEST_F(ConnectedFrame, ModeCommandsFollowTheirTable) {
    AppFrame frame;
    Watch(frame);
    ASSERT_TRUE(frame.Start(Options()));
    frame::Services& services = frame.Services();
    services.Screens().RunPollStep();
    ASSERT_EQ(frame.Program().instrumentKind, state::kKindGammaNeutron);
    for (int screen : {kScreenSearch, kScreenDoseRate, kScreenNeutron})
        PlugTestScreen(services, screen);
    int numberViews = 0;
    int historyStarts = 0;
    // Counters take the place of the two steps, so the test sees that a command called them
    // without running their work.
    services.Steps().numberView = [&] { ++numberViews; };
    services.Steps().historyFromStart = [&] { ++historyStarts; };

    struct Case {
        int command;
        int mode;
        int goal;
        int screen;
        // The exact traffic of the one command. With the status at search_gn, the search command
        // sends only "info", while the neutron command also has to send "SET_MODE=regist_neu".
        std::vector<std::string> sent;
        int numberViews;
        int historyStarts;
    } cases[] = {
        {kit::kCmdSearch, state::kModeSearch, state::kGoalNone, kScreenSearch, {"info"}, 1, 0},
        {kit::kCmdNeutrons,
         state::kModeNeutron,
         state::kGoalNone,
         kScreenNeutron,
         {"info", "SET_MODE=regist_neu"},
         1,
         0},
        {kit::kCmdMeasurementGamma,
         state::kModeDoseRate,
         state::kGoalNone,
         kScreenDoseRate,
         {"info"},
         1,
         0},
        {kit::kCmdSpectrumView,
         state::kModeStoredSpectrum,
         state::kGoalNone,
         kScreenSelectSpectrum,
         {},
         0,
         0},
        {kit::kCmdSpectrumAccumulation,
         state::kModeSpectrum,
         state::kGoalView,
         kScreenPreAccumulation,
         {"info"},
         0,
         0},
        {kit::kCmdQuickIdentification,
         state::kModeSpectrum,
         state::kGoalQuickIdentification,
         kScreenPreAccumulation,
         {"info"},
         0,
         0},
        // The history list brings the instrument into search, reads its
        // status and then its history.
        {kit::kCmdViewHistory,
         state::kModeSpectrum,
         state::kGoalQuickIdentification,
         kScreenHistoryView,
         {"info", "info", "read_history"},
         0,
         1},
    };
    // The cases share one frame, so their order matters: the history case expects the same mode
    // and goal as the quick identification before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Set again before each command, so the check after the loop is about the last one, the
        // history command.
        services.Screens().SetTitleOverride("Spectrum 12");
        // Reset for each case, so a 1 in the table means one call by this command alone.
        numberViews = historyStarts = 0;
        {
            std::lock_guard lock(mutex);
            // Drops the traffic of connecting and of the cases before, so that the comparison
            // below sees this command's requests only.
            commands.clear();
        }
        ASSERT_TRUE(frame::ModeCommand(services, c.command));
        EXPECT_EQ(frame.Program().instrumentMode, c.mode);
        EXPECT_EQ(frame.Program().accumulationGoal, c.goal);
        EXPECT_EQ(services.Screens().CurrentScreen(), c.screen);
        EXPECT_EQ(Commands(), c.sent);
        EXPECT_EQ(numberViews, c.numberViews);
        EXPECT_EQ(historyStarts, c.historyStarts);
    }
    EXPECT_TRUE(services.Screens().TitleOverride().isEmpty()) << "history clears no title";

    // The spectrum commands forget the spectrum file shown before.
    spectrum::SpectrumState* spectrumState = services.Find<spectrum::SpectrumState>();
    // Stops the test here instead of letting the loop below use a null pointer.
    ASSERT_NE(spectrumState, nullptr);
    for (int command :
         {kit::kCmdSpectrumView, kit::kCmdSpectrumAccumulation, kit::kCmdQuickIdentification}) {
        // Filled again for each command, or the second and third would find the name already
        // empty.
        spectrumState->fileName = u"old.spe";
        ASSERT_TRUE(frame::ModeCommand(services, command));
        EXPECT_TRUE(spectrumState->fileName.empty()) << command;
    }

    // An instrument that cannot be brought into search starts no accumulation.
    services.Screens().Open(kScreenSearch);
    // A known starting point: the refused command has to leave mode, goal and screen exactly as
    // set here.
    frame.Program().instrumentMode = state::kModeSearch;
    frame.Program().accumulationGoal = state::kGoalNone;
    // Refusal alone would not be enough: with the status at search_gn the accumulation case above
    // sent no SET_MODE at all. The status alfa_1 makes a mode change necessary, and that is then
    // refused.
    refusesModes = true;
    {
        std::lock_guard lock(mutex);
        infoMode = "alfa_1";
    }
    // The command still returns true, although no accumulation starts.
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumAccumulation));
    EXPECT_EQ(frame.Program().instrumentMode, state::kModeSearch);
    EXPECT_EQ(frame.Program().accumulationGoal, state::kGoalNone);
    EXPECT_EQ(services.Screens().CurrentScreen(), kScreenSearch);

    // Without an instrument the commands that need one do nothing.
    frame.Program().instrumentKind = state::kKindNone;
    // The refusal is lifted, so only the missing instrument can be the reason that nothing
    // changes.
    refusesModes = false;
    for (int command : {kit::kCmdSearch, kit::kCmdNeutrons, kit::kCmdMeasurementGamma}) {
        // True here means that the command was recognised, not that it did something; the screen
        // and mode below show that it did not.
        ASSERT_TRUE(frame::ModeCommand(services, command)) << command;
        EXPECT_EQ(services.Screens().CurrentScreen(), kScreenSearch) << command;
        EXPECT_EQ(frame.Program().instrumentMode, state::kModeSearch) << command;
    }
    frame.Exit(false);
}

}  // namespace

}  // namespace qarn::app
