/*
 * Checks the framing, retries and failures of the exchanger that OpenInstrumentExchange returns by
 * letting it talk over a real pseudo terminal. A test hands the peer a function that turns a
 * request line into a reply; the peer's thread serves the master end while the test thread calls
 * Exchange through the slave's path. The recorded request lines are then compared with the frames
 * expected on the wire. Both threads use that list, so a mutex guards it.
 */
#include "tools/console/instrument_exchange.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "link/checksum.h"

namespace qarn::console {

namespace {

constexpr const char* kDevice = "KV7711#00000000";

// The default format pads to four capital digits, so 0x1A2 becomes "01A2", while "%x" gives "1a2".
// A 16-bit value needs at most four digits and a terminator, which fit the buffer.
std::string Crc(std::string_view bytes, const char* format = "%04X") {
    char text[8];
    std::snprintf(text, sizeof text, format, link::Crc16X25(bytes.data(), bytes.size()));
    return text;
}

// The instrument end of a real pty: collects request lines and answers each
// with what `answer` gives (nothing: stays silent).
class PtyPeer {
  public:
    using Answer = std::function<std::string(const std::string& line, int index)>;

    explicit PtyPeer(Answer answer) : answer_(std::move(answer)) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pty";
            return;
        }
        // The slave descriptor stays open as long as the peer lives, so the master sees no hang-up
        // when the exchanger closes its own.
        path_ = ::ttyname(slave_);
        // By now stop_, mutex_ and lines_, though declared after thread_, are constructed, so the
        // thread may use them.
        thread_ = std::thread([this] { Serve(); });
    }
    ~PtyPeer() {
        // Serve checks the flag between polls of at most 20 ms. The join must come before the
        // closes, or the thread could read a closed descriptor.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(master_);
        ::close(slave_);
    }

    const std::string& Path() const { return path_; }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    void Serve() {
        std::string pending;
        while (!stop_) {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) {
                continue;
            }
            char chunk[256];
            const ssize_t got = ::read(master_, chunk, sizeof chunk);
            if (got <= 0) {
                continue;
            }
            pending.append(chunk, static_cast<size_t>(got));
            size_t end;
            // One read may bring part of a line or several lines. From "a\r\nb" this takes "a",
            // erases three characters and keeps "b" for the next read.
            while ((end = pending.find("\r\n")) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                int index;
                {
                    // The lock is released before answer_ runs, so Lines() does not wait for a
                    // reply to be made and written.
                    std::lock_guard lock(mutex_);
                    lines_.push_back(line);
                    index = static_cast<int>(lines_.size()) - 1;
                }
                const std::string reply = answer_(line, index);
                if (!reply.empty()) {
                    [[maybe_unused]] ssize_t written = ::write(master_, reply.data(), reply.size());
                }
            }
        }
    }

    Answer answer_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The reply to `request` as the instrument gives it: with the request's sequence field.
std::string ReplyFrame(const std::string& request, const std::string& text,
                       const char* crcFormat = "%04X") {
    // The device name has 15 characters, so the sequence field starts at 16, after the space, and
    // is five long, as in "$0000".
    const std::string sequence = request.substr(std::string(kDevice).size() + 1, 5);
    const std::string head = std::string(kDevice) + " " + sequence + " MODE=" + text + " CRC=";
    return head + Crc(head, crcFormat) + "\r\n";
}

TEST(InstrumentExchange, FramesRequestsAndUnpacksReplies) {
    PtyPeer peer([](const std::string& request, int index) {
        // The first reply has stray bytes before the frame and a text in capitals; the second has
        // a lower-case checksum without leading zeros. Both must be accepted.
        return index == 0 ? "\x01noise " + ReplyFrame(request, "GET_BATTERY N=1A")
                          : ReplyFrame(request, "get_sound_on", "%x");
    });
    auto exchanger = OpenInstrumentExchange(peer.Path(), kDevice);
    ASSERT_TRUE(exchanger);
    EXPECT_EQ(exchanger->Exchange("get_battery", 5000), "get_battery n=1a crc");
    EXPECT_EQ(exchanger->Exchange("get_sound", 5000), "get_sound_on crc");

    const auto lines = peer.Lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string first = std::string(kDevice) + " $0000 get_battery CRC=";
    EXPECT_EQ(lines[0], first + Crc(first));
    EXPECT_EQ(lines[1].substr(0, 22), std::string(kDevice) + " $0001 ");
}

TEST(InstrumentExchange, RetriesABadReplyWithTheSameSequenceNumber) {
    PtyPeer peer([](const std::string& request, int index) {
        if (index == 0) {
            std::string frame = ReplyFrame(request, "id=g");
            // The frame ends in "\r\n", so this is the last checksum digit; a '4', for example,
            // becomes '5'.
            frame[frame.size() - 3] ^= 1;  // spoil the checksum
            return frame;
        }
        return ReplyFrame(request, "id=g");
    });
    auto exchanger = OpenInstrumentExchange(peer.Path(), kDevice);
    ASSERT_TRUE(exchanger);
    EXPECT_EQ(exchanger->Exchange("id", 1000), "id=g crc");
    EXPECT_EQ(exchanger->Exchange("id", 5000), "id=g crc");
    const auto lines = peer.Lines();
    // The first Exchange sends two lines, the second of them after the bad reply, and the next
    // Exchange sends one with a new number.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_NE(lines[2].find(" $0001 "), std::string::npos);
}

TEST(InstrumentExchange, SilenceFailsAfterThreeAttempts) {
    PtyPeer peer([](const std::string&, int) { return std::string(); });
    auto exchanger = OpenInstrumentExchange(peer.Path(), kDevice);
    ASSERT_TRUE(exchanger);
    EXPECT_FALSE(exchanger->Exchange("id", 100));
    EXPECT_EQ(peer.Lines().size(), 3u);
    EXPECT_FALSE(OpenInstrumentExchange("/nonexistent/port", kDevice));
}

}  // namespace

}  // namespace qarn::console
