#include "app/connection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/app_frame.h"
#include "app/frame_test_support.h"
#include "app/info_screens.h"
#include "app/mode_commands.h"
#include "app/screen_controls.h"
#include "app/settings_screens.h"
#include "link/pty_instrument.h"
#include "state/settings_file.h"
#include "ui/kit/menu_bar.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "KV_PAGER#00000042";

// The program with its instrument link on the emulator's Bluetooth stack and
// an instrument played on a pty: the connection screen finds and identifies
// it, and the exit talks to it.
class ConnectedFrame : public ::testing::Test {
  protected:
    QApplication& app = TestApp();
    QTemporaryDir temp;
    BoxAnswerer boxes;
    std::mutex mutex;
    std::vector<std::string> commands;  // what the instrument was asked, in order
    PtyInstrument instrument{[this](std::string_view request) { return Answer(request); }};

    std::string Answer(std::string_view request) {
        // "<name> $<sequence> <command> CRC=<checksum>"
        const size_t start = request.find(' ', request.find('$')) + 1;
        const std::string command(request.substr(start, request.rfind(" CRC=") - start));
        {
            std::lock_guard lock(mutex);
            commands.push_back(command);
        }
        if (command == "id")
            return ReplyFrame(kName, " ", "id=gn ");
        if (command == "get_battery")
            return ReplyFrame(kName, " ", "get_battery n=5 ");
        if (command.starts_with("SET_MODE="))
            return ReplyFrame(kName, " ", command.substr(9) + " ");
        return {};
    }

    std::vector<std::string> Commands() {
        std::lock_guard lock(mutex);
        return commands;
    }

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        const QString runtime = temp.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        ClearScreenTable();
        // A settings file that lists the instrument.
        const fs::path data = temp.filePath("data").toStdString();
        fs::create_directories(data);
        Settings settings = DefaultSettings();
        settings.deviceList = u"KV_PAGER#00000042\r\n";
        settings.programMode = kAdvancedMode;
        settings.usable = true;
        SettingsFile(data / "IniSetting.ini", data / "Lib").SaveSettings(settings);
    }
    void TearDown() override { ClearScreenTable(); }

    StartOptions Options() const {
        StartOptions options;
        options.commandLine.dataDir = fs::path(temp.filePath("data").toStdString());
        options.programFile =
            fs::path(qEnvironmentVariable("QARN_BIN_DIR").toStdString()) / "QarnIdentify";
        options.toneDevice = "null";
        options.bluetooth =
            BluetoothOptions{.backend = "emulator",
                             .emulatorInstruments = std::string(kName) + "=" + instrument.Path()};
        return options;
    }
};

TEST_F(ConnectedFrame, FindsTheInstrumentReadsItsBatteryAndLetsItGoAtExit) {
    AppFrame frame;
    ASSERT_TRUE(frame.Start(Options()));
    RunPollStep();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Program().instrumentKind, kKindGammaNeutron);
    EXPECT_EQ(ControlTextOf(kConnectionLabel), "Instrument KV_PAGER#00000042 is found...");
    EXPECT_TRUE(frame.Window()->TimerActive(kTimerBattery));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"id", "get_battery"}));

    // The power screen reads the level again: 5 tenths, 50 percent.
    ASSERT_TRUE(ModeCommand(kCmdSettings));
    ASSERT_TRUE(Open(kScreenPower));
    EXPECT_EQ(ControlTextOf(kInstrumentPowerText), " 50%");

    // Exit from an accumulation: back to search, then the remote control is released.
    Program().instrumentMode = kModeSpectrum;
    frame.Exit(false);
    const std::vector<std::string> sent = Commands();
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
              (std::vector<std::string>{"SET_MODE=search_gn", "SET_MODE=control_off"}));
    EXPECT_FALSE(frame.Window()->isVisible());
}

TEST_F(ConnectedFrame, AnInstrumentOutOfRangeIsNotFoundAndRetriedLater) {
    instrument.Close();
    AppFrame frame;
    ASSERT_TRUE(frame.Start(Options()));
    RunPollStep();
    EXPECT_EQ(Program().instrumentKind, kKindNone);
    EXPECT_EQ(ControlTextOf(kConnectionLabel), "Instruments are not found!");
    EXPECT_EQ(PollInterval(), kRetryIntervalMs);
    EXPECT_TRUE(frame.Window()->TimerActive(kTimerPoll));
    EXPECT_FALSE(frame.Window()->TimerActive(kTimerBattery));
    EXPECT_EQ(CurrentScreen(), kScreenConnectionFirst);
    frame.Exit(false);
    EXPECT_TRUE(Commands().empty()) << "nothing is sent to an instrument never connected";
}

}  // namespace
