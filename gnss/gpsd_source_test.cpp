// The gpsd source of libGnsslink.so: port names, the stream filter, and Debian's real
// gpsd reading a pty that plays a capture.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gnss/gnsslink.h"
#include "gnss/gps_reading_test_support.h"
#include "gnss/gpsd_source.h"
#include "gnss/nmea_replay.h"

namespace qarn::gnss {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each row parses one port name and prints it when the result differs. Names without a port must
// come out with 2947, the brackets of an IPv6 host are stripped, and 0 and 65536 sit just outside
// the allowed ports on either side.
TEST(GpsdAddress, PortNamesAsTable) {
    struct Case {
        const char* name;
        std::optional<GpsdAddress> address;
    };
    const Case cases[] = {
        {"gpsd", GpsdAddress{}},
        {"GPSD", GpsdAddress{}},
        {"gpsd://127.0.0.1:2948", GpsdAddress{"127.0.0.1", "2948"}},
        {"gpsd://localhost", GpsdAddress{"localhost", "2947"}},
        {"gpsd://[::1]:3000", GpsdAddress{"::1", "3000"}},
        {"gpsd://[::1]", GpsdAddress{"::1", "2947"}},
        {"gpsd://", std::nullopt},
        {"gpsd://:2947", std::nullopt},
        {"gpsd://host:", std::nullopt},
        {"gpsd://host:0", std::nullopt},
        {"gpsd://host:65536", std::nullopt},
        {"gpsd://host:29x7", std::nullopt},
        {"gpsd://host:2947/dev/ttyUSB0", std::nullopt},
        {"gpsd://[::1", std::nullopt},
        {"gpsdx", std::nullopt},
        {"/dev/ttyACM0", std::nullopt},
        {"COM7:", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseGpsdAddress(c.name), c.address) << c.name;
    }
}

// The cuts fall where a filter without memory would fail: inside the VERSION report, inside the
// second JSON line, and between "$GPGGA,3" and its CR LF. The "$X" within the JSON must not start
// a sentence, because only a "$" at the start of a line does.
TEST(GpsdLineFilter, KeepsOnlyNmeaLinesAcrossReads) {
    GpsdLineFilter filter;
    std::string stream =
        "{\"class\":\"VERSION\",\"release\":\"3.22\"}\r\n$GPRMC,1,A,2\r\n{\"class\":\"WA";
    std::string kept;
    // Takes its own copy of the text because Filter moves the kept bytes to the front of the
    // memory it is given.
    auto feed = [&](std::string part) {
        size_t count = filter.Filter(part);
        kept += part.substr(0, count);
    };
    feed(stream.substr(0, 20));
    feed(stream.substr(20));
    feed("TCH\",\"path\":\"$X\"}\r\n$GPGGA,3");
    feed("\r\n");
    EXPECT_EQ(kept, "$GPRMC,1,A,2\r\n$GPGGA,3\r\n");
}

// A free TCP port on the loopback interface.
uint16_t FreePort() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0 here, which lets the kernel choose a free port; getsockname then reads
    // the choice back. The caller takes 0 as failure.
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(probe);
        return 0;
    }
    close(probe);
    return ntohs(address.sin_port);
}

// Counts as an answer only when the connection and the watch request both succeed. Each attempt is
// limited to 200 ms and has no wake descriptor.
bool Answers(uint16_t port) {
    int fd = ConnectGpsd({"127.0.0.1", std::to_string(port)}, -1, 200);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

// Debian's gpsd in the foreground on one device, on a port of the loopback interface.
class GpsdProcess {
  public:
    GpsdProcess() = default;
    // A copy would signal and reap the same process a second time.
    GpsdProcess(const GpsdProcess&) = delete;
    GpsdProcess& operator=(const GpsdProcess&) = delete;
    ~GpsdProcess() { Stop(); }

    // Gives true once the daemon answers on the port, not merely once it was spawned. With -N gpsd
    // stays in the foreground, so pid_ remains the process that Stop must end. After 10 s without
    // an answer pid_ is kept, and the destructor still stops the process.
    bool Start(const std::string& device, uint16_t port) {
        std::vector<std::string> args{"gpsd", "-N", "-n", "-b", "-S", std::to_string(port), device};
        std::vector<char*> argv;
        // argv points into the strings of args, so args must neither change nor go away before the
        // spawn.
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // It complains on stderr that there is no system bus; that changes nothing here.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        int spawned = -1;
        for (const char* folder : {"/usr/sbin/gpsd", "/usr/local/sbin/gpsd", "/sbin/gpsd"}) {
            if (fs::exists(folder)) {
                spawned = posix_spawn(&pid_, folder, &actions, nullptr, argv.data(), environ);
                break;
            }
        }
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns an error number rather than -1, so every value but 0 is a failure.
        // The initial -1 covers the case that none of the paths exists.
        if (spawned != 0) {
            pid_ = -1;
            return false;
        }
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Answers(port)) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Waits until the process is gone, so its port is released before another gpsd starts there.
    // The check matters because kill with a pid of -1 would signal every process it may reach;
    // resetting pid_ makes a second call do nothing.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

fs::path Capture(const char* name) {
    const char* data = std::getenv("QARN_TEST_DATA_DIR");
    return fs::path(data != nullptr ? data : "tests/data") / "nmea" / name;
}

// Widens byte by byte, which is right for ASCII text such as the port names used here.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Accepts the text only when strtod uses all of it: "12.5" gives 12.5, while "12.5x" and an empty
// text give nothing.
std::optional<double> Number(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' ? std::optional(value) : std::nullopt;
}

// Plays the capture into the receiver's pty, a sentence every few milliseconds, until told.
class CapturePlayer {
  public:
    // The thread keeps a reference to the replay, which must therefore outlive the player; the
    // sentences move into the thread's own function.
    CapturePlayer(NmeaReplay& replay, std::vector<std::string> sentences)
        : thread_([this, &replay, sentences = std::move(sentences)] {
              while (playing_) {
                  for (const std::string& sentence : sentences) {
                      // The 100 ms limit keeps a full pty that nobody reads from holding up the
                      // destructor's join. A failed send starts the capture over from its first
                      // sentence.
                      if (!playing_ || !replay.SendSentence(sentence, 100)) {
                          break;
                      }
                      std::this_thread::sleep_for(5ms);
                  }
              }
          }) {}
    ~CapturePlayer() {
        playing_ = false;
        thread_.join();
    }

  private:
    // Declared before thread_ so that it is initialised before the new thread reads it.
    std::atomic<bool> playing_{true};
    std::thread thread_;
};

TEST(GpsdReceiver, ReadsThePositionThroughARealGpsdAndReconnectsWhenItComesBack) {
    auto replay = NmeaReplay::Create();
    ASSERT_TRUE(replay) << "no pseudo-terminal";
    auto sentences = NmeaReplay::LoadCapture(Capture("bu353s4.log"));
    ASSERT_TRUE(sentences);
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    const std::u16string portName = Wide("gpsd://127.0.0.1:" + std::to_string(port));

    // Without a daemon there is no receiver.
    EXPECT_EQ(InitGnsslink(portName.c_str()), 0);

    GpsdProcess gpsd;
    ASSERT_TRUE(gpsd.Start(replay->DevicePath(), port))
        << "gpsd did not start (scripts/bootstrap installs Debian's gpsd)";
    auto player = std::make_unique<CapturePlayer>(*replay, *sentences);
    ASSERT_EQ(InitGnsslink(portName.c_str()), 1);
    // The capture's walk in Hamilton, south and east.
    auto onTheWalk = [](const GpsTexts& texts) {
        // South is negative, so adding 37.78479 gives the distance from -37.78479. The tolerance
        // of 1e-4 degrees is about 11 m from north to south.
        auto latitude = Number(texts.latitude);
        auto longitude = Number(texts.longitude);
        return latitude && longitude && std::fabs(*latitude + 37.78479) < 1e-4 &&
               std::fabs(*longitude - 175.31489) < 1e-4;
    };
    GpsTexts texts = WaitForGps(onTheWalk, 20s);
    EXPECT_TRUE(onTheWalk(texts)) << texts;

    // gpsd goes away: the last valid values stand in.
    gpsd.Stop();
    player.reset();
    // Leaves time for the loss to be noticed. In GnssReceiver a lost gpsd connection clears the
    // byte buffer but not the published texts.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(onTheWalk(ReadGps())) << ReadGps();

    // It comes back on the same port, and the receiver finds it again by itself.
    GpsdProcess again;
    ASSERT_TRUE(again.Start(replay->DevicePath(), port));
    player = std::make_unique<CapturePlayer>(
        *replay, std::vector<std::string>{
                     "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
                     "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"});
    // Degrees and minutes become degrees: 4807.038 is 48 + 7.038 / 60 = 48.1173, and 01131.000 is
    // 11 + 31 / 60 = 11.5166667. These differ from the walk, so a match proves that new data
    // arrived.
    const GpsTexts munich{"11.5166667", "48.1173000", "22.400", "0"};
    EXPECT_EQ(WaitForGps([&](const GpsTexts& t) { return t == munich; }, 20s), munich);
    player.reset();
    EXPECT_EQ(CloseGnsslink(), 0);
    // Closing forgets the last valid values too, so the Munich position must not remain.
    EXPECT_EQ(ReadGps(), kNoGps);
}

}  // namespace

}  // namespace qarn::gnss
