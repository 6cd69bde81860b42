/*
 * Drives a tty through non-blocking POSIX calls, with poll supplying the waits. Open turns the
 * name into a path, sets up the line and only then stores the descriptor, so a failed attempt
 * leaves the port closed. Read and Write set lost_ when the device hangs up or fails, and from
 * then on both refuse until the next successful Open. The table of port numbers is shared by the
 * whole process and has its own mutex; the port objects have no locking.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>

namespace qarn::platform {

namespace {

// A device that takes no byte for this long is treated as gone.
constexpr int kWriteStallMs = 1000;

std::mutex& PortMapMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hold PortMapMutex() for as long as the reference or an iterator into the map is in use.
std::map<int, std::string>& PortMap() {
    static std::map<int, std::string> map;
    return map;
}

// "COM12:" -> 12; -1 for anything else.
int ComPortNumber(std::string_view name) {
    // The shortest accepted name is "COM", one digit and the colon: five characters.
    if (name.size() < 5 || name.substr(0, 3) != "COM" || name.back() != ':') {
        return -1;
    }
    // "COM12:" has 6 characters, so 6 - 4 = 2 are taken from position 3: "12".
    std::string_view digits = name.substr(3, name.size() - 4);
    int number = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first character it cannot use, so `end` must reach the end of the
    // digits: "COM1x:" is refused. It also accepts a minus sign, which the last test turns away.
    if (ec != std::errc() || end != digits.data() + digits.size() || number < 0) {
        return -1;
    }
    return number;
}

bool ApplyLineSettings(int fd) {
    termios tio{};
    // Fails on anything that is not a terminal, so Open refuses a plain file here.
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    // Binary line: no character translation, no echo, no signals.
    cfmakeraw(&tio);
    // CSIZE is a field of several bits and must be cleared before CS8 is put in.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CRTSCTS);
    tio.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_iflag |= INPCK;
    // Reads return at once with whatever has arrived.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0) {
        return false;
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        return false;
    }
    // A pty or a socket-backed tty has no modem lines; that is not an error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &lines);
    return true;
}

}  // namespace

void MapPortNumber(int number, std::string devicePath) {
    std::lock_guard lock(PortMapMutex());
    PortMap()[number] = std::move(devicePath);
}

void UnmapPortNumber(int number) {
    std::lock_guard lock(PortMapMutex());
    PortMap().erase(number);
}

std::string ResolvePortName(std::string_view name) {
    int number = ComPortNumber(name);
    if (number < 0) {
        return std::string(name);
    }
    // The path is copied out under the lock, so a later change of the map cannot touch the
    // caller's string.
    std::lock_guard lock(PortMapMutex());
    auto it = PortMap().find(number);
    return it == PortMap().end() ? std::string() : it->second;
}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(std::string_view name) {
    Close();
    std::string path = ResolvePortName(name);
    if (path.empty()) {
        return false;
    }
    // Non-blocking so that neither a missing carrier nor a stalled peer can block us.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The instrument's line is ours alone.
    if (isatty(fd) && ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return false;
    }
    if (!ApplyLineSettings(fd)) {
        ::close(fd);
        return false;
    }
    // The members change only once every step has succeeded. After a failed Open, name_ still
    // holds the name of the last successful one.
    fd_ = fd;
    lost_ = false;
    name_ = std::string(name);
    Purge();
    return true;
}

void SerialPort::Close() {
    if (fd_ < 0) {
        return;
    }
    // Output still queued is dropped, so bytes that Write accepted just before may never leave.
    Purge();
    ::close(fd_);
    fd_ = -1;
    lost_ = false;
}

void SerialPort::Purge() {
    if (fd_ >= 0) {
        tcflush(fd_, TCIOFLUSH);
    }
}

bool SerialPort::Write(const void* bytes, size_t count) {
    if (!IsAlive()) {
        return false;
    }
    const auto* p = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n = ::write(fd_, p, count);
        // The device may take only part of the bytes; the loop goes on with the rest.
        if (n > 0) {
            p += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            lost_ = true;
            return false;
        }
        // Reached when the device takes nothing for now. Each pass waits anew, so the limit
        // applies to a pause between accepted bytes, not to the whole write.
        pollfd pfd{fd_, POLLOUT, 0};
        int ready = ::poll(&pfd, 1, kWriteStallMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            // A timeout gives ready == 0 and leaves the port alive; an error or hang-up reported
            // by poll marks it lost.
            lost_ = ready > 0;
            return false;
        }
    }
    return true;
}

int SerialPort::Read(void* buffer, size_t capacity, int waitMs) {
    if (!IsAlive()) {
        return -1;
    }
    pollfd pfd{fd_, POLLIN, 0};
    // poll would take a negative timeout as "wait forever".
    int ready = ::poll(&pfd, 1, waitMs < 0 ? 0 : waitMs);
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    if (ready == 0) {
        return 0;
    }
    // A read of zero bytes would say nothing about the device, so lost_ is left alone.
    if (capacity == 0) {
        return 0;
    }
    // Tried even when poll reported a hang-up: bytes still queued are delivered before the loss
    // is.
    ssize_t n = ::read(fd_, buffer, capacity);
    if (n > 0) {
        return static_cast<int>(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return 0;
    }
    // Readable but nothing to read, or an error: the device hung up.
    if (n == 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
        // With VMIN at 0 an empty queue also reads as zero bytes, so without a hang-up flag this
        // means no input.
        return 0;
    }
    lost_ = true;
    return -1;
}

}  // namespace qarn::platform
