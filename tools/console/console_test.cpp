/*
 * Tests argument parsing and the console's operations without a serial port. The parse test runs a
 * table of argument lists; the others set `options` on a fixture, call Run and check the results
 * in the output streams, the exchanger or the fake instrument. Replies come either from texts a
 * test queues on the scripted exchanger or from its responder, which passes commands to the fake.
 * One prepared image serves as the fake's content and as a file, so a value can be followed
 * through reading, writing and backup.
 */
#include "tools/console/console.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/fake_settings_instrument.h"
#include "link/scripted_exchanger.h"
#include "link/settings_image.h"

namespace qarn::console {

// Fields of the packed layouts are compared as values (unary +): the checks
// take references, which a packed field cannot give.

namespace {

struct ParseCase {
    std::vector<std::string> arguments;
    bool valid;
};

TEST(ConsoleArguments, MakeExactlyOneOperation) {
    const std::string base[] = {"--port", "/dev/pts/9", "--device", "KV7711#00000000"};
    // Puts the two required options in front, so a case lists only what it is about.
    auto With = [&](std::vector<std::string> more) {
        std::vector<std::string> all(std::begin(base), std::end(base));
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The invalid cases cover missing options, clashing operations and bad values. The device
    // "../x" appears twice: refused when it would name a backup file, accepted for a plain
    // command.
    const ParseCase cases[] = {
        {With({"id", "get_battery"}), true},
        {With({"--timeout", "500", "info"}), true},
        {With({"--read-settings"}), true},
        {With({"--read-settings", "--factory"}), true},
        {With({"--write-settings", "image.bak"}), true},
        {With({"--write-settings", "image.bak", "--backup", "/tmp"}), true},
        {With({"--backup", "/tmp"}), true},
        {With({"--", "--odd command"}), true},
        {With({}), false},
        {With({"--factory", "id"}), false},
        {With({"--read-settings", "id"}), false},
        {With({"--backup", "/tmp", "id"}), false},
        {With({"--timeout", "0", "id"}), false},
        {With({"--timeout", "5x", "id"}), false},
        {With({"--timeout"}), false},
        {With({"--verbose", "id"}), false},
        {{"--port", "/dev/pts/9", "id"}, false},
        {{"--device", "KV7711#00000000", "id"}, false},
        {{"--port", "/dev/pts/9", "--device", "../x", "--backup", "/tmp"}, false},
        {{"--port", "/dev/pts/9", "--device", "../x", "id"}, true},  // names no file
    };
    for (const ParseCase& c : cases) {
        // Fresh for each case, since parsing adds to `options` and does not clear an old message
        // in `error`.
        ConsoleOptions options;
        std::string error;
        std::string joined;
        for (const auto& a : c.arguments) {
            joined += a + " ";
        }
        EXPECT_EQ(ParseConsoleArguments(c.arguments, options, error), c.valid) << joined;
        EXPECT_EQ(error.empty(), c.valid) << joined << ": " << error;
    }

    ConsoleOptions options;
    std::string error;
    // The trailing space in "put_sound on " has to survive, as command texts are sent unchanged.
    const std::vector<std::string> arguments = With({"--timeout", "750", "put_sound on ", "id"});
    ASSERT_TRUE(ParseConsoleArguments(arguments, options, error));
    EXPECT_EQ(options.timeoutMs, 750);
    EXPECT_EQ(options.commands, (std::vector<std::string>{"put_sound on ", "id"}));
    const std::vector<std::string> help = {"--help"};
    ASSERT_TRUE(ParseConsoleArguments(help, options, error));
    EXPECT_TRUE(options.help);
    EXPECT_NE(ConsoleHelp().find("--write-settings FILE"), std::string::npos);
}

class ConsoleTest : public ::testing::Test {
  protected:
    // The process id in the name keeps test processes running at the same time apart; removing
    // first clears what an earlier process with the same id left.
    ConsoleTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("console_test_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        options.port = "/dev/null";
        options.device = "KV7711#00000002";
        // Lets the fake instrument answer, which the settings tests rely on. It is consulted at
        // each call, so a test may change its blocks between runs.
        link.responder = [this](std::string_view command) { return instrument.Answer(command); };
    }
    ~ConsoleTest() override { std::filesystem::remove_all(folder); }

    int Run() { return RunConsole(options, link, out, err); }

    // A sealed image in the instrument's settings blocks and the same as an image file.
    std::filesystem::path LoadInstrumentAndFile() {
        link::SettingsRecord record{};
        // 42.25 here and 2.875 below are exact in binary floating point, so they survive a round
        // trip without rounding.
        record.fwhm1 = 42.25f;
        record.addOnCalibrationInterval = 3 * link::kIntervalUnitsPerDay;
        link::TemperatureTable table{};
        table[7].b = 2.875;
        link::CalibrationRecord calibration = link::DefaultCalibration();
        const link::ImageBuffer image = BuildImage(&record, &table, calibration);
        std::memcpy(instrument.settings.data(), image.data(), instrument.settings.size());
        const auto path = folder / "image.bak";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), link::kImageBackupSize);
        return path;
    }

    std::filesystem::path folder;
    link::FakeSettingsInstrument instrument;
    // The member shares its name with the namespace. A name in front of :: is looked up only among
    // namespaces and types, so link:: still means the namespace.
    link::ScriptedExchanger link;
    ConsoleOptions options;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ConsoleTest, PrintsEachReplyOnALineOfItsOwn) {
    options.commands = {"id", "get_battery"};
    options.timeoutMs = 750;
    link.Reply("id=gn crc");
    link.Reply("get_battery n=1a crc");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(out.str(), "id=gn crc\nget_battery n=1a crc\n");
    // 750 differs from the default of 2000, so this shows that the time-out from the options
    // reaches the exchanger.
    EXPECT_EQ(link.calls.at(1).timeoutMs, 750);
    EXPECT_TRUE(err.str().empty());
}

TEST_F(ConsoleTest, LostOrErrorRepliesFailWithAMessage) {
    options.commands = {"id", "get_temper", "info"};
    // The first command gets no reply, yet the two after it must still be sent and their replies
    // printed.
    link.Fail();
    link.Reply("get_temper error crc");
    link.Reply("search_gn crc");
    EXPECT_EQ(Run(), kConsoleFailed);
    EXPECT_EQ(out.str(), "get_temper error crc\nsearch_gn crc\n");
    EXPECT_NE(err.str().find("no valid reply to \"id\""), std::string::npos);
    EXPECT_NE(err.str().find("\"get_temper\" with an error"), std::string::npos);
}

TEST_F(ConsoleTest, ReadSettingsPrintsTheDecodedImage) {
    LoadInstrumentAndFile();
    options.readSettings = true;
    EXPECT_EQ(Run(), 0) << err.str();
    const std::string report = out.str();
    EXPECT_NE(report.find("settings record: checksum good"), std::string::npos);
    EXPECT_NE(report.find("fwhm1 = 42.250 keV"), std::string::npos);
    EXPECT_NE(report.find("addOnCalibrationInterval = 3 days"), std::string::npos);
    EXPECT_NE(report.find("temperature table: checksum good"), std::string::npos);
    EXPECT_NE(report.find("2.875000"), std::string::npos);
    EXPECT_NE(report.find("energy1 = 661.66 keV"), std::string::npos);

    // One flipped bit must spoil the table's checksum. The first report is cleared so that the
    // search sees only the second.
    instrument.settings[link::kImageTableOffset] ^= 1;
    out.str("");
    EXPECT_EQ(Run(), kConsoleFailed);
    EXPECT_NE(out.str().find("temperature table: checksum BAD"), std::string::npos);
    EXPECT_NE(err.str().find("damaged"), std::string::npos);
}

TEST_F(ConsoleTest, ReadFactorySettingsUsesTheFactoryBlocks) {
    options.readSettings = true;
    options.factory = true;
    // The exit status is not looked at; what counts is the first command sent, which must ask for
    // Read_ROM.
    Run();
    EXPECT_EQ(link.calls.at(0).command, "SET_MODE=Read_ROM blk=0000");
}

TEST_F(ConsoleTest, WriteSettingsWritesAndVerifiesTheFile) {
    const auto file = LoadInstrumentAndFile();
    // Wiped so that the values read back later can only have come from the file.
    instrument.settings.fill(0);
    options.writeSettingsFile = file.string();
    EXPECT_EQ(Run(), 0) << err.str();
    EXPECT_EQ(instrument.writes, 52);
    EXPECT_NE(out.str().find("written and verified"), std::string::npos);
    link::InstrumentSettings written;
    // The check reads back over an exchanger of its own, with a pause function that does not wait.
    link::ScriptedExchanger readLink;
    readLink.responder = link.responder;
    state::ProgramState state;
    link::InstrumentCommands commands(readLink, state, [](int) {});
    link::SettingsImage image(commands, std::nullopt, options.device);
    ASSERT_EQ(image.ReadImage(link::ImageSource::kSettings, written), link::ImageReadResult::kGood);
    EXPECT_EQ(+written.record.fwhm1, 42.25f);
    EXPECT_FALSE(std::filesystem::exists(folder / (options.device + ".bak")));

    options.writeSettingsFile = (folder / "missing.bak").string();
    EXPECT_EQ(Run(), kConsoleFailed);
    EXPECT_NE(err.str().find("not a readable settings image"), std::string::npos);
}

TEST_F(ConsoleTest, BackupWritesTheInstrumentsImage) {
    LoadInstrumentAndFile();
    options.backupFolder = folder.string();
    EXPECT_EQ(Run(), 0) << err.str();
    const auto backup = folder / (options.device + ".bak");
    EXPECT_EQ(std::filesystem::file_size(backup), link::kImageBackupSize);
    link::InstrumentSettings restored;
    // ReadImageFile is also what --write-settings uses, so this shows that a backup can serve as
    // its input.
    ASSERT_TRUE(link::ReadImageFile(backup, restored, [](int) {}));
    EXPECT_EQ(+restored.record.fwhm1, 42.25f);

    // Now no command gets a reply, which must be reported as a failed read and not as a damaged
    // image.
    link.responder = [](std::string_view) { return std::nullopt; };
    EXPECT_EQ(Run(), kConsoleFailed);
    EXPECT_NE(err.str().find("reading the settings blocks failed"), std::string::npos);
}

}  // namespace

}  // namespace qarn::console
