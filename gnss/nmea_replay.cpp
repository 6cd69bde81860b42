/*
 * Creates a raw pseudo-terminal and feeds NMEA sentences into its master side, while a reader
 * opens the slave side by its path. Create hands both descriptors to the object, which closes them
 * in its destructor. LoadCapture strips line ends and SendSentence puts them back before Write
 * sends the bytes.
 */
#include "gnss/nmea_replay.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace qarn::gnss {

std::optional<NmeaReplay> NmeaReplay::Create() {
    // Non-blocking, so that Write can limit its waiting with poll.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        return std::nullopt;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return std::nullopt;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        close(master);
        return std::nullopt;
    }
    // Raw from the start: no echo back into the master, no line editing of what is sent.
    termios settings{};
    if (tcgetattr(slave, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(slave, TCSANOW, &settings);
    }
    return NmeaReplay(master, slave, name);
}

NmeaReplay::NmeaReplay(int master, int slave, std::string devicePath)
    : master_(master), slave_(slave), devicePath_(std::move(devicePath)) {}

NmeaReplay::NmeaReplay(NmeaReplay&& other) noexcept
    : master_(other.master_), slave_(other.slave_), devicePath_(std::move(other.devicePath_)) {
    // The moved-from object must not close descriptors that now belong to this one.
    other.master_ = -1;
    other.slave_ = -1;
}

NmeaReplay::~NmeaReplay() {
    if (slave_ >= 0) {
        close(slave_);
    }
    if (master_ >= 0) {
        close(master_);
    }
}

// The timeout applies to each wait for room, not to the whole call. After a false return, part of
// the bytes may already have been sent.
bool NmeaReplay::Write(std::string_view bytes, int timeoutMs) {
    while (!bytes.empty()) {
        ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd wait{master_, POLLOUT, 0};
        if (poll(&wait, 1, timeoutMs) <= 0) {
            return false;
        }
    }
    return true;
}

bool NmeaReplay::SendSentence(std::string_view sentence, int timeoutMs) {
    std::string line(sentence);
    line += "\r\n";
    return Write(line, timeoutMs);
}

std::optional<std::vector<std::string>> NmeaReplay::LoadCapture(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> sentences;
    for (std::string line; std::getline(in, line);) {
        // getline removes only the LF. A CR left here would be doubled when SendSentence adds its
        // own.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        sentences.push_back(line);
    }
    return sentences;
}

}  // namespace qarn::gnss
