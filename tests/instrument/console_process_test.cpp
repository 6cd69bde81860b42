// kv-console as a process on the emulator's pty: battery and settings image.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/instrument/emulator_session.h"

namespace qarn::test {

namespace {

class ConsoleOnEmulator : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(emulator.Start(
            {"--battery", "60", "--speed", "10", "--seed", "4", "--control", control.string()}));
    }

    int Console(std::vector<std::string> arguments, std::string& output) {
        arguments.insert(arguments.begin(), {BinProgram("kv-console"), "--port",
                                             emulator.Terminal(), "--device", kEmulatorName});
        return RunCommand(arguments, output);
    }

    ScratchFolder folder;
    std::filesystem::path control = folder / "control";
    EmulatorProcess emulator;
};

TEST_F(ConsoleOnEmulator, ReadsTheBattery) {
    std::string output;
    ASSERT_EQ(Console({"get_battery", "get_temper"}, output), 0) << output;
    EXPECT_NE(output.find("get_battery n=6 crc\n"), std::string::npos) << output;
    EXPECT_NE(output.find("get_temper tc=22deg crc\n"), std::string::npos) << output;
}

TEST_F(ConsoleOnEmulator, EachRunReadsTheInstrumentAfresh) {
    // Every run starts its sequence numbers at 0, and sends the same frame.
    std::string output;
    ASSERT_EQ(Console({"get_battery"}, output), 0) << output;
    EXPECT_EQ(output, "get_battery n=6 crc\n");
    EXPECT_EQ(ControlCommand(control.string(), "battery 30"), "ok");
    ASSERT_EQ(Console({"get_battery"}, output), 0) << output;
    EXPECT_EQ(output, "get_battery n=3 crc\n");
}

TEST_F(ConsoleOnEmulator, ReadsTheSettingsAndTheFactoryImage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--read-settings"},
          std::vector<std::string>{"--read-settings", "--factory"}}) {
        std::string output;
        ASSERT_EQ(Console(arguments, output), 0) << output;
        EXPECT_NE(output.find("settings record: checksum good"), std::string::npos) << output;
        EXPECT_NE(output.find("temperature table: checksum good"), std::string::npos) << output;
        EXPECT_NE(output.find("calibration record: checksum good"), std::string::npos) << output;
    }
}

TEST_F(ConsoleOnEmulator, WritesTheBackupAndWritesItBack) {
    std::string output;
    ASSERT_EQ(Console({"--backup", folder.Path().string()}, output), 0) << output;
    const auto backup = folder / (kEmulatorName + ".bak");
    ASSERT_TRUE(std::filesystem::exists(backup));
    ASSERT_EQ(Console({"--write-settings", backup.string()}, output), 0) << output;
    EXPECT_NE(output.find("written and verified"), std::string::npos) << output;
}

TEST(ConsoleWithoutInstrument, ABadPortGivesExitTwo) {
    ScratchFolder folder;
    std::string output;
    EXPECT_EQ(RunCommand({BinProgram("kv-console"), "--port", (folder / "no-such-tty").string(),
                          "--device", kEmulatorName, "get_battery"},
                         output),
              2);
}

TEST(ConsoleWithoutInstrument, AnInstrumentOfAnotherNameGivesExitTwo) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.Start({"--name", "KV7711#00000002"}));
    std::string output;
    EXPECT_EQ(RunCommand({BinProgram("kv-console"), "--port", emulator.Terminal(), "--device",
                          kEmulatorName, "--timeout", "200", "get_battery"},
                         output),
              2);
}

// The commands of one run with replies 500 ms late and a 200 ms time-out: what it
// prints for a command is that command's reply, never the late one of the command
// before.
TEST(ConsoleOnDelayedReplies, PrintsEachCommandsOwnReply) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.Start({"--faults", "delay=500"}));
    const std::vector<std::string> commands = {"get_battery", "get_temper", "get_sigma_g",
                                               "get_sound", "get_vibro"};
    std::vector<std::string> arguments = {BinProgram("kv-console"),
                                          "--port",
                                          emulator.Terminal(),
                                          "--device",
                                          kEmulatorName,
                                          "--timeout",
                                          "200"};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    std::string output;
    RunCommand(arguments, output);
    // The replies, a line each, in the order of the commands (a command that got
    // none is told of on standard error): each one the reply to a command after the
    // one before it. A late reply taken for the next command repeats a name or goes
    // back.
    std::istringstream lines(output);
    size_t next = 0;
    for (std::string line; std::getline(lines, line);) {
        while (next < commands.size() && !line.starts_with(commands[next])) {
            ++next;
        }
        ASSERT_LT(next, commands.size()) << "not the reply to a later command: " << line << "\n"
                                         << output;
        ++next;
    }
}

}  // namespace

}  // namespace qarn::test
