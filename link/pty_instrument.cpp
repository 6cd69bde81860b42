/*
 * Emulates an instrument behind a pseudo-terminal. The constructor opens the master side and
 * starts a thread running Serve, which cuts incoming bytes into request lines, passes them to the
 * answer callback and writes the result through Send. Close and the destructor only raise flags
 * while that thread runs; it notices them between polls and while sending.
 */
#include "link/pty_instrument.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "link/checksum.h"

namespace qarn::link {

std::string ReplyFrame(std::string_view name, std::string_view text, std::string_view payload) {
    std::string frame(name);
    frame += text;
    frame += "MODE=";
    frame += payload;
    frame += " CRC=";
    char crc[8];
    // The checksum covers all the text so far, including " CRC=" itself.
    std::snprintf(crc, sizeof crc, "%04X", Crc16X25(frame.data(), frame.size()));
    frame += crc;
    frame += "\r\n";
    return frame;
}

PtyInstrument::PtyInstrument(Answer answer, int baud) : answer_(std::move(answer)), baud_(baud) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On failure the path stays empty and no thread starts, so Close returns at once.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return;
    }
    path_ = ::ptsname(master_);
    termios tio{};
    if (tcgetattr(master_, &tio) == 0) {
        // Raw mode turns off echo and line-ending translation, which would otherwise alter the CR
        // LF frames.
        cfmakeraw(&tio);
        tcsetattr(master_, TCSANOW, &tio);
    }
    // Started last, because Serve uses the descriptor set up above.
    thread_ = std::thread([this] { Serve(); });
}

PtyInstrument::~PtyInstrument() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // Serve sets this to -1 when it has closed the descriptor itself, so it is not closed twice.
    if (master_ >= 0) {
        ::close(master_);
    }
}

void PtyInstrument::Close() {
    // The serving thread closes it, so the descriptor never changes under its feet.
    closeRequested_ = true;
    while (thread_.joinable() && !closed_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PtyInstrument::Send(const std::string& bytes) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double byteSeconds = baud_ > 0 ? 11.0 / baud_ : 0.0;
    size_t sent = 0;
    while (sent < bytes.size() && !stop_ && !closeRequested_) {
        size_t due = bytes.size();
        if (baud_ > 0) {
            // Bytes whose last bit has left the emulated wire by now.
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // At 1100 baud a byte takes 10 ms, so after 35 ms three bytes are due; if three are
            // already sent, the loop sleeps until the 40 ms mark.
            due = std::min(bytes.size(), static_cast<size_t>(elapsed / byteSeconds));
            if (due <= sent) {
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>((sent + 1) * byteSeconds)));
                continue;
            }
        }
        ssize_t n = ::write(master_, bytes.data() + sent, due - sent);
        // A partial write just continues the loop; an error drops the rest of the reply.
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

void PtyInstrument::Serve() {
    std::string line;
    char buffer[512];
    while (!stop_) {
        if (closeRequested_) {
            ::close(master_);
            master_ = -1;
            closed_ = true;
            return;
        }
        const int fd = master_;
        pollfd pfd{fd, POLLIN, 0};
        // The 20 ms timeout bounds how long an idle thread takes to see the stop and close flags.
        if (::poll(&pfd, 1, 20) <= 0) {
            continue;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            // No one has the slave open (yet): wait for the port to be opened.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        line.append(buffer, static_cast<size_t>(n));
        // One read may hold several requests or part of one. Complete lines are answered in order,
        // and a remainder waits in line for more bytes.
        for (size_t end = line.find("\r\n"); end != std::string::npos; end = line.find("\r\n")) {
            const std::string request = line.substr(0, end + 2);
            line.erase(0, end + 2);
            ++requests_;
            // The callback runs on this thread, so anything it shares with the test needs its own
            // synchronisation.
            Send(answer_(request));
        }
    }
}

}  // namespace qarn::link
