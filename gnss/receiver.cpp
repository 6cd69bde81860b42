#include "gnss/receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "gnss/gps_port.h"

namespace qarn::gnss {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kIconInterval = std::chrono::milliseconds(1000);
// How long a port that reports errors or hang-ups is left alone before the next try.
constexpr int kFailingPortPauseMs = 10;
// How soon texts that a caller's copy kept back are offered again.
constexpr int kPublishRetryMs = 1;
// How long gpsd may take to answer a connection, and the pause between two attempts
// once the connection to it was lost.
constexpr int kGpsdConnectTimeoutMs = 2000;
constexpr auto kGpsdRetryInterval = std::chrono::milliseconds(1000);

constexpr char kFourthText[] = "0";

}  // namespace

GnssReceiver::~GnssReceiver() {
    // The library is being unloaded: stop touching the port; the program's icon is its own.
    StopReader();
    ClosePort();
    if (wake_ >= 0) {
        close(wake_);
    }
}

bool GnssReceiver::Open(const std::string& portName) {
    std::lock_guard lifecycle(lifecycle_);
    StopReader();
    ClosePort();
    gpsd_ = ParseGpsdAddress(portName);
    if (gpsd_) {
        gpsdFilter_.Reset();
        port_ = ConnectGpsd(*gpsd_, -1, kGpsdConnectTimeoutMs);
        if (port_ < 0) {
            gpsd_.reset();
            return false;
        }
    } else {
        port_ = OpenGpsPort(portName);
        if (port_ < 0) {
            return false;
        }
        // A port that takes no serial settings stays open until the next Open or Close.
        if (!ConfigureGpsPort(port_)) {
            return false;
        }
    }
    buffer_.Clear();
    // The last valid values survive; the reader's are never older than the published ones.
    readerCurrent_ = PositionTexts{};
    unpublished_ = false;
    {
        std::lock_guard guard(copyGuard_);
        current_ = PositionTexts{};
        lastValid_ = readerLastValid_;
    }
    shell_ = QarnShell();
    RemoveFixIcon();
    ShowFixIcon(QARN_ICON_NO_FIX);
    iconTimer_ = shell_.setStatusIcon != nullptr;

    if (wake_ < 0) {
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    bool started = false;
    if (wake_ >= 0) {
        try {
            portFailing_ = false;
            reader_ = std::thread(&GnssReceiver::ReaderLoop, this);
            started = true;
        } catch (const std::system_error&) {
        }
    }
    if (!started) {
        iconTimer_ = false;
        ClosePort();
        return false;
    }
    return true;
}

void GnssReceiver::Close() {
    std::lock_guard lifecycle(lifecycle_);
    StopReader();
    iconTimer_ = false;
    ClosePort();
    gpsd_.reset();
    buffer_.Clear();
    readerCurrent_ = PositionTexts{};
    readerLastValid_ = PositionTexts{};
    unpublished_ = false;
    {
        std::lock_guard guard(copyGuard_);
        current_ = PositionTexts{};
        lastValid_ = PositionTexts{};
    }
    RemoveFixIcon();
}

GnssReading GnssReceiver::Read() const {
    std::lock_guard guard(copyGuard_);
    auto hasNoPosition = [](const std::string& text) {
        return text.find(kNoPosition) != std::string::npos;
    };
    // Any "0" in the current speed hands out the last valid one, which in practice is the
    // last speed read.
    bool speedHasZero = current_.speed.find('0') != std::string::npos;
    return GnssReading{
        hasNoPosition(current_.longitude) ? lastValid_.longitude : current_.longitude,
        hasNoPosition(current_.latitude) ? lastValid_.latitude : current_.latitude,
        speedHasZero ? lastValid_.speed : current_.speed,
        std::string(kFourthText),
    };
}

void GnssReceiver::StopReader() {
    if (!reader_.joinable()) {
        return;
    }
    stopRequested_ = true;
    uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // The eventfd counter cannot overflow from one write; the reader also sees the flag.
    }
    reader_.join();
    uint64_t drained = 0;
    if (read(wake_, &drained, sizeof drained) < 0) {
        // Nothing pending.
    }
    stopRequested_ = false;
}

void GnssReceiver::ClosePort() {
    if (gpsd_) {
        if (port_ >= 0) {
            close(port_);
        }
    } else {
        CloseGpsPort(port_);
    }
    port_ = -1;
}

void GnssReceiver::ReaderLoop() {
    auto nextIcon = Clock::now() + kIconInterval;
    while (!stopRequested_) {
        int timeoutMs = -1;
        if (iconTimer_) {
            auto untilIcon =
                std::chrono::ceil<std::chrono::milliseconds>(nextIcon - Clock::now()).count();
            timeoutMs = static_cast<int>(untilIcon < 0 ? 0 : untilIcon);
        }
        if (unpublished_) {
            timeoutMs = timeoutMs < 0 ? kPublishRetryMs : std::min(timeoutMs, kPublishRetryMs);
        }
        pollfd waits[2] = {{wake_, POLLIN, 0}, {port_, POLLIN, 0}};
        nfds_t count = 2;
        if (port_ < 0) {
            // The connection to gpsd was lost: wait for the next attempt.
            count = 1;
            auto untilAttempt = std::max<int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(nextGpsdAttempt_ - Clock::now())
                       .count());
            timeoutMs = timeoutMs < 0 ? static_cast<int>(untilAttempt)
                                      : std::min(timeoutMs, static_cast<int>(untilAttempt));
        } else if (portFailing_) {
            count = 1;
            timeoutMs =
                timeoutMs < 0 ? kFailingPortPauseMs : std::min(timeoutMs, kFailingPortPauseMs);
            portFailing_ = false;
        }
        int ready = poll(waits, count, timeoutMs);
        if (stopRequested_) {
            break;
        }
        if (port_ < 0) {
            if (Clock::now() >= nextGpsdAttempt_) {
                ReconnectGpsd();
            }
        } else if (ready > 0 && count == 2 && waits[1].revents != 0) {
            ReadPort();
        }
        Publish();
        if (iconTimer_ && Clock::now() >= nextIcon) {
            UpdateFixIcon();
            nextIcon += kIconInterval;
            if (nextIcon < Clock::now()) {
                nextIcon = Clock::now() + kIconInterval;
            }
        }
    }
}

void GnssReceiver::ReadPort() {
    auto space = buffer_.FreeSpace();
    ssize_t got = read(port_, space.data(), space.size());
    if (gpsd_ && (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))) {
        // gpsd went away: the partial sentence goes too, and the reader connects again.
        ClosePort();
        buffer_.Clear();
        nextGpsdAttempt_ = Clock::now() + kGpsdRetryInterval;
        return;
    }
    if (gpsd_ && got > 0) {
        got = static_cast<ssize_t>(gpsdFilter_.Filter(space.first(static_cast<size_t>(got))));
        if (got == 0) {
            return;
        }
    }
    if (got <= 0) {
        // Read errors count as nothing read; a port that keeps failing (a receiver pulled
        // out, a pty whose other side went away) is tried again after a pause.
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            portFailing_ = true;
        }
        return;
    }
    buffer_.Commit(static_cast<size_t>(got));
    // Every complete sentence now, in arrival order, not one per read.
    while (auto sentence = buffer_.NextSentence()) {
        if (ApplyRmcSentence(*sentence, readerCurrent_, readerLastValid_)) {
            unpublished_ = true;
        }
    }
}

void GnssReceiver::ReconnectGpsd() {
    gpsdFilter_.Reset();
    port_ = ConnectGpsd(*gpsd_, wake_, kGpsdConnectTimeoutMs);
    if (port_ < 0) {
        nextGpsdAttempt_ = Clock::now() + kGpsdRetryInterval;
    }
}

void GnssReceiver::Publish() {
    if (!unpublished_) {
        return;
    }
    std::unique_lock guard(copyGuard_, std::try_to_lock);
    if (!guard.owns_lock()) {
        return;  // a caller is copying; try again in a millisecond
    }
    current_ = readerCurrent_;
    lastValid_ = readerLastValid_;
    unpublished_ = false;
}

void GnssReceiver::UpdateFixIcon() {
    if (stopRequested_) {
        return;
    }
    bool noFix = readerCurrent_.latitude == kNoPosition || readerCurrent_.longitude == kNoPosition;
    int image = noFix ? QARN_ICON_NO_FIX : QARN_ICON_FIX;
    if (image != lastIcon_) {
        RemoveFixIcon();
        ShowFixIcon(image);
    }
}

void GnssReceiver::ShowFixIcon(int image) {
    if (shell_.setStatusIcon != nullptr) {
        shell_.setStatusIcon(QARN_ICON_OWNER_GNSS, image);
    }
    lastIcon_ = image;
}

void GnssReceiver::RemoveFixIcon() {
    if (shell_.removeStatusIcon != nullptr) {
        shell_.removeStatusIcon(QARN_ICON_OWNER_GNSS);
    }
}

}  // namespace qarn::gnss
