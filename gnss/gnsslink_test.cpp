// libGnsslink.so through its exports, fed by a pty that plays the receiver.

#include "gnss/gnsslink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gnss/gps_reading_test_support.h"
#include "gnss/nmea_checksum.h"
#include "gnss/nmea_replay.h"

namespace qarn::gnss {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kExample[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
const GpsTexts kExampleTexts{"11.5166667", "48.1173000", "22.400", "0"};

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

fs::path CaptureFolder() {
    const char* data = std::getenv("QARN_TEST_DATA_DIR");
    return fs::path(data != nullptr ? data : "tests/data") / "nmea";
}

// Every capture with its checked decode beside it is a case.
std::vector<std::string> Captures() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(CaptureFolder(), error)) {
        const fs::path& path = entry.path();
        if (path.extension() == ".log" && fs::exists(path.string() + ".chk")) {
            names.push_back(path.filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Gnsslink : public testing::Test {
  protected:
    void SetUp() override {
        auto created = NmeaReplay::Create();
        ASSERT_TRUE(created) << "no pseudo-terminal";
        replay.emplace(std::move(*created));
        ASSERT_EQ(InitGnsslink(Wide(replay->DevicePath()).c_str()), 1);
    }
    void TearDown() override { CloseGnsslink(); }

    void Send(const std::string& sentence) { ASSERT_TRUE(replay->SendSentence(sentence)); }

    std::optional<NmeaReplay> replay;
};

TEST_F(Gnsslink, ExampleSentenceGivesItsPosition) {
    Send(kExample);
    EXPECT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
}

TEST_F(Gnsslink, VoidSentenceKeepsThePreviousPositionForCallers) {
    Send(kExample);
    ASSERT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
    Send("$GPRMC,123520,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*77");
    // Then a valid sentence without position fields, whose speed shows it has been read.
    Send("$GPRMC,123521,A,,,,,044.0,084.4,230394,003.1,W*5C");
    GpsTexts expected{"11.5166667", "48.1173000", "44.000", "0"};
    EXPECT_EQ(WaitForGps(expected), expected);
}

TEST_F(Gnsslink, SentenceSplitOverReadsAfterNoiseIsParsedOnceComplete) {
    // The pauses give the reader the parts in reads of their own; what it may show
    // before the LF has been written does not depend on them.
    ASSERT_TRUE(replay->Write("\x7f\x02noise,A,\r\n$GPRMC,123519,A,4807.0"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ReadGps(), kNoGps);
    ASSERT_TRUE(replay->Write("38,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ReadGps(), kNoGps);  // no LF yet
    ASSERT_TRUE(replay->Write("\n"));
    EXPECT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
}

TEST_F(Gnsslink, GgaAndGsvChangeNothing) {
    Send(kExample);
    ASSERT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
    Send("$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7D");
    Send("$GPGSV,3,1,12,17,72,207,32,28,59,095,31,06,35,347,25,01,29,132,23*7B");
    // A sentence without latitude after them: the latitude callers see is still the last
    // valid one of the example, not the GGA's.
    Send("$GPRMC,123521,A,,N,01200.000,E,033.0,084.4,230394,003.1,W*7A");
    GpsTexts expected{"12.0000000", "48.1173000", "33.000", "0"};
    EXPECT_EQ(WaitForGps(expected), expected);
}

// "$" + body + "*" + its checksum.
std::string WithChecksum(const std::string& body) {
    char checksum[4];
    std::snprintf(checksum, sizeof checksum, "%02X", NmeaChecksum(body));
    return "$" + body + "*" + checksum;
}

TEST_F(Gnsslink, HostileSentencesNeverBecomeThePosition) {
    Send(kExample);
    ASSERT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
    // A longitude of 91.5 degrees under the example's checksum; an RMC text in a GSV
    // sentence; numbers that are no position, each under a checksum that holds.
    Send("$GPRMC,123519,A,4807.038,N,09131.000,E,022.4,084.4,230394,003.1,W*6A");
    Send(WithChecksum("GPGSV,3,1,12,rmc,a,4807.038,n,09131.000,e,033.0,,"));
    for (const char* fields : {"1e308,N,01131.000,E", "nan,N,01131.000,E", "4807.038,N,-inf,E",
                               "9130.000,N,01131.000,E"}) {
        Send(WithChecksum(std::string("GPRMC,123520,A,") + fields + ",033.0,084.4,230394,,"));
    }
    Send(WithChecksum("GPRMC,250000,A,4807.038,N,09131.000,E,033.0,084.4,230394,,"));
    // Then a valid sentence without position fields, whose speed shows it has been read:
    // callers get the last valid position, which is still the example's.
    Send(WithChecksum("GPRMC,123521,A,,,,,044.0,084.4,230394,003.1,W"));
    const GpsTexts expected{"11.5166667", "48.1173000", "44.000", "0"};
    EXPECT_EQ(WaitForGps(expected), expected);
}

TEST_F(Gnsslink, OneCharacterSpeedKeepsTheLastSpeed) {
    Send(kExample);
    ASSERT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
    Send("$GPRMC,123521,A,4900.000,S,01100.000,W,0,084.4,230394,003.1,W*7B");
    GpsTexts expected{"-11.0000000", "-49.0000000", "22.400", "0"};
    EXPECT_EQ(WaitForGps(expected), expected);
}

TEST_F(Gnsslink, FullBufferWithoutLineEndIsDroppedAndReadingGoesOn) {
    ASSERT_TRUE(replay->Write("$GPRMC,1,A," + std::string(1500, '7')));
    Send(kExample);
    EXPECT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
}

TEST_F(Gnsslink, LastValidValuesSurviveReopeningButNotClosing) {
    Send(kExample);
    ASSERT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
    ASSERT_EQ(InitGnsslink(Wide(replay->DevicePath()).c_str()), 1);
    EXPECT_EQ(ReadGps(), kExampleTexts);
    EXPECT_EQ(CloseGnsslink(), 0);
    EXPECT_EQ(ReadGps(), kNoGps);
}

TEST_F(Gnsslink, StopTakesEffectWhileTheReceiverStreams) {
    // A receiver that never pauses: the stop must not wait for a quiet line.
    std::atomic<bool> streaming{true};
    std::thread receiver([&] {
        while (streaming) {
            replay->SendSentence(kExample, 100);
        }
    });
    ASSERT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CloseGnsslink(), 0);
    auto took = std::chrono::steady_clock::now() - start;
    streaming = false;
    receiver.join();
    // Milliseconds in practice (see gnsslink_bench); the bound only catches a reader that
    // waits for a read time-out or for the line to fall silent.
    EXPECT_LT(took, 1s);
    EXPECT_EQ(ReadGps(), kNoGps);
}

TEST_F(Gnsslink, ReceiverPulledOutIsLeftAloneWithoutSpinning) {
    Send(kExample);
    ASSERT_EQ(WaitForGps(kExampleTexts), kExampleTexts);
    replay.reset();  // the other side of the line goes away: the port hangs up
    timespec before{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(300ms);
    timespec after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    double cpuSeconds = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) * 1e-9;
    // A reader that retried a dead port at once would burn the whole 0.3 s.
    EXPECT_LT(cpuSeconds, 0.1);
    EXPECT_EQ(ReadGps(), kExampleTexts);
    EXPECT_EQ(CloseGnsslink(), 0);
}

TEST(GnsslinkOpen, PortsThatAreNoSerialDeviceFail) {
    fs::path file = fs::temp_directory_path() / ("gnsslink_not_a_tty_" + std::to_string(getpid()));
    std::ofstream(file) << "$GPRMC\r\n";
    EXPECT_EQ(InitGnsslink(file.u16string().c_str()), 0);
    fs::remove(file);
    EXPECT_EQ(InitGnsslink(u"/dev/no-such-receiver"), 0);
    EXPECT_EQ(InitGnsslink(u""), 0);
    EXPECT_EQ(InitGnsslink(nullptr), 0);
    EXPECT_EQ(ReadGps(), kNoGps);
    EXPECT_EQ(CloseGnsslink(), 0);
}

TEST(GnsslinkOpen, ClosedReceiverGivesNoPosition) {
    EXPECT_EQ(ReadGps(), kNoGps);
    EXPECT_EQ(CloseGnsslink(), 0);
    EXPECT_EQ(ReadGps(), kNoGps);
}

// The decode of a capture that gpsd checked in beside it: for each RMC sentence, the
// position and speed of its TPV report, when it has them.
struct RmcDecode {
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> speedMetresPerSecond;
};

std::optional<double> JsonNumber(const std::string& line, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(line, match, std::regex("\"" + name + "\":(-?[0-9.]+)"))) {
        return std::nullopt;
    }
    return std::stod(match[1]);
}

std::vector<RmcDecode> LoadRmcDecodes(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::vector<RmcDecode> decodes;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind('$', 0) != 0 || lines[i].find("RMC") == std::string::npos) {
            continue;
        }
        RmcDecode decode;
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind('$', 0) != 0; ++j) {
            if (lines[j].find("\"class\":\"TPV\"") != std::string::npos) {
                decode = {JsonNumber(lines[j], "lat"), JsonNumber(lines[j], "lon"),
                          JsonNumber(lines[j], "speed")};
                break;
            }
        }
        decodes.push_back(decode);
    }
    return decodes;
}

std::optional<double> TextNumber(const std::string& text) {
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Our texts against gpsd's numbers, each to the precision the coarser of the two prints.
bool Matches(const std::string& text, std::optional<double> expected, double scale,
             double tolerance, const char* none) {
    if (!expected) {
        return text == none;
    }
    auto value = TextNumber(text);
    return value && std::fabs(*value * scale - *expected) <= tolerance;
}

class CaptureReplay : public Gnsslink, public testing::WithParamInterface<std::string> {};

TEST_P(CaptureReplay, PositionsMatchTheCheckedDecode) {
    fs::path capture = CaptureFolder() / GetParam();
    auto sentences = NmeaReplay::LoadCapture(capture);
    ASSERT_TRUE(sentences) << capture;
    std::vector<RmcDecode> decodes = LoadRmcDecodes(capture.string() + ".chk");
    ASSERT_FALSE(decodes.empty());

    constexpr double kKnot = 0.514444;  // metres per second
    // Latitude and longitude to our seven decimals, speed to gpsd's three.
    constexpr double kDegreeTolerance = 0.5e-7 + 0.5e-9 + 1e-12;
    constexpr double kSpeedTolerance = 0.5e-3 + 1e-6;

    // Callers see the last valid values while the fix is lost; gpsd reports none.
    RmcDecode shown;
    size_t rmcIndex = 0;
    for (const std::string& sentence : *sentences) {
        Send(sentence);
        if (sentence.find("RMC") == std::string::npos) {
            continue;
        }
        ASSERT_LT(rmcIndex, decodes.size());
        const RmcDecode& decode = decodes[rmcIndex++];
        shown.latitude = decode.latitude ? decode.latitude : shown.latitude;
        shown.longitude = decode.longitude ? decode.longitude : shown.longitude;
        shown.speedMetresPerSecond =
            decode.speedMetresPerSecond ? decode.speedMetresPerSecond : shown.speedMetresPerSecond;
        auto matches = [&](const GpsTexts& texts) {
            return Matches(texts.latitude, shown.latitude, 1.0, kDegreeTolerance, "N/A") &&
                   Matches(texts.longitude, shown.longitude, 1.0, kDegreeTolerance, "N/A") &&
                   Matches(texts.speed, shown.speedMetresPerSecond, kKnot, kSpeedTolerance, "0") &&
                   texts.fourth == "0";
        };
        GpsTexts texts = WaitForGps(matches);
        ASSERT_TRUE(matches(texts))
            << "RMC " << rmcIndex << " \"" << sentence << "\" gave " << texts;
    }
    EXPECT_EQ(rmcIndex, decodes.size());
}

TEST(CaptureFolder, HoldsTheCaptures) {
    EXPECT_GE(Captures().size(), 2u) << CaptureFolder();
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureReplay, testing::ValuesIn(Captures()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param.substr(0, info.param.find('.'))) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(NmeaReplayTool, PlaysACaptureToTheReceiver) {
    const char* binDir = std::getenv("QARN_BIN_DIR");
    ASSERT_NE(binDir, nullptr);
    std::string tool = (fs::path(binDir) / "nmea_replay").string();
    std::string capture = (CaptureFolder() / "bu353s4.log").string();
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<std::string> args{tool, "--fix-interval-ms", "20", "--loop", capture};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);

    std::string devicePath;
    char c = 0;
    while (read(output[0], &c, 1) == 1 && c != '\n') {
        devicePath += c;
    }
    close(output[0]);
    ASSERT_EQ(InitGnsslink(Wide(devicePath).c_str()), 1) << devicePath;
    // Somewhere on the walk in Hamilton.
    auto onTheWalk = [](const GpsTexts& t) {
        auto latitude = TextNumber(t.latitude);
        auto longitude = TextNumber(t.longitude);
        return latitude && longitude && std::fabs(*latitude + 37.78479) < 1e-4 &&
               std::fabs(*longitude - 175.31489) < 1e-4;
    };
    GpsTexts texts = WaitForGps(onTheWalk);
    EXPECT_TRUE(onTheWalk(texts)) << texts;
    EXPECT_EQ(CloseGnsslink(), 0);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

}  // namespace

}  // namespace qarn::gnss
