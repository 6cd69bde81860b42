// The framed exchange over a serial port, for kv-console only until the
// program's own link exchange lands beside it; OpenInstrumentExchange is the
// single binding point to switch over.
#include "tools/console/instrument_exchange.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "link/checksum.h"
#include "link/reply_fields.h"

namespace {

constexpr int kAttempts = 3;
constexpr size_t kReplyCapacity = 5000;

class PortExchange : public Exchanger {
  public:
    PortExchange(int fd, std::string deviceName) : fd_(fd), deviceName_(std::move(deviceName)) {}
    ~PortExchange() override { ::close(fd_); }

    std::optional<std::string> Exchange(std::string_view command, int timeoutMs) override {
        char head[16];
        std::snprintf(head, sizeof head, " $%04X ", sequence_);
        std::string frame = deviceName_ + head + std::string(command) + " CRC=";
        char crc[8];
        std::snprintf(crc, sizeof crc, "%04X", Crc16X25(frame.data(), frame.size()));
        frame += crc;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            ::tcflush(fd_, TCIOFLUSH);
            if (!WriteAll(frame)) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!WriteAll("\r\n")) {
                return std::nullopt;
            }
            if (auto payload = ReadReply(timeoutMs)) {
                ++sequence_;
                return payload;
            }
        }
        return std::nullopt;
    }

  private:
    bool WriteAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(written));
        }
        return true;
    }

    // The payload of the first reply in `buffer` that is complete and checks.
    std::optional<std::string> Complete(std::string_view buffer) const {
        const std::string_view prefix =
            deviceName_.size() >= 8 ? std::string_view(deviceName_) : std::string_view();
        const size_t start = buffer.find(prefix);
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        const size_t crcAt = buffer.find("CRC=", start);
        if (crcAt == std::string_view::npos) {
            return std::nullopt;
        }
        const size_t lineEnd = buffer.find("\r\n", crcAt);
        if (lineEnd == std::string_view::npos) {
            return std::nullopt;
        }
        const auto sent = ParseHexValue(buffer.substr(crcAt + 4, lineEnd - crcAt - 4));
        if (!sent || (*sent & 0xFFFF) != Crc16X25(buffer.data() + start, crcAt + 4 - start)) {
            return std::nullopt;
        }
        const size_t modeAt = buffer.find("MODE=", start + prefix.size());
        if (modeAt == std::string_view::npos || modeAt > crcAt) {
            return std::nullopt;
        }
        std::string payload(buffer.substr(modeAt + 5, crcAt + 3 - modeAt - 5));
        std::transform(payload.begin(), payload.end(), payload.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return payload;
    }

    std::optional<std::string> ReadReply(int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string buffer;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[512];
            const size_t room = kReplyCapacity - 1 - buffer.size();
            const ssize_t got = ::read(fd_, chunk, std::min(sizeof chunk, room));
            if (got <= 0) {
                if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    // A hung-up pty reports itself readable forever; do not spin on it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                continue;
            }
            buffer.append(chunk, static_cast<size_t>(got));
            if (auto payload = Complete(buffer)) {
                return payload;
            }
            if (buffer.size() >= kReplyCapacity - 1) {
                return std::nullopt;
            }
        }
    }

    int fd_;
    std::string deviceName_;
    uint16_t sequence_ = 0;
};

bool ConfigureLine(int fd) {
    termios line{};
    if (::tcgetattr(fd, &line) != 0) {
        return false;
    }
    ::cfmakeraw(&line);
    ::cfsetispeed(&line, B115200);
    ::cfsetospeed(&line, B115200);
    line.c_cflag |= CLOCAL | CREAD | CSTOPB;  // 8 data bits, no parity, 2 stop bits
    line.c_cflag &= ~(CRTSCTS | PARENB);
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &line) == 0;
}

}  // namespace

std::unique_ptr<Exchanger> OpenInstrumentExchange(const std::string& port,
                                                  const std::string& deviceName) {
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (!ConfigureLine(fd)) {
        ::close(fd);
        return nullptr;
    }
    ::tcflush(fd, TCIOFLUSH);
    return std::make_unique<PortExchange>(fd, deviceName);
}
