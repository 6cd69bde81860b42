/*
 * Runs the emulator as a child process and talks to it over its terminal and its control socket,
 * so a test sees it from outside. The order is Start, then Open with the path Start read from the
 * child's first output line, then exchanges. An exchange frames the command, writes it, gathers
 * bytes until a whole frame is in, then checks and unwraps it. Reads wait against a steady-clock
 * deadline, so several short reads share one time budget.
 */
#include "tools/emulator/emulator_test_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "link/checksum.h"

namespace qarn::emulator {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as a wait without end; with 0 it still
// reports data that is already there.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::string EmulatorBinary() {
    const char* bin = std::getenv("QARN_BIN_DIR");
    return std::string(bin ? bin : ".") + "/kv-emulator";
}

TempFolder::TempFolder() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. On
    // failure path_ stays empty, which tells the destructor there is nothing to remove.
    char pattern[] = "/tmp/kv-emulator-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
}

TempFolder::~TempFolder() {
    if (!path_.empty()) {
        // This overload reports a failure through the code; an exception leaving a destructor
        // would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

EmulatorProcess::~EmulatorProcess() {
    Stop();
}

bool EmulatorProcess::Start(const std::vector<std::string>& args, std::string& error) {
    int pipeFds[2];
    // O_CLOEXEC closes both pipe ends at exec. The copy that dup2 puts on stdout does not inherit
    // the flag and stays open in the emulator.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    std::string binary = EmulatorBinary();
    std::vector<char*> argv;
    argv.push_back(binary.data());
    // execv wants char pointers that are not const. argv points into these strings, so the copy
    // must stay alive and unchanged until exec. It is built before fork to keep allocation out of
    // the child.
    std::vector<std::string> copy = args;
    for (std::string& arg : copy) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        execv(binary.c_str(), argv.data());
        // Reached when execv fails. _exit skips the exit handlers and unflushed output the child
        // inherited from the test.
        _exit(127);
    }
    // While the parent held this end, the pipe would not report end of file when the child dies,
    // and NextLine would wait out its full timeout.
    close(pipeFds[1]);
    out_ = pipeFds[0];
    if (pid_ < 0) {
        error = "fork failed";
        return false;
    }
    auto line = NextLine(std::chrono::seconds(20));
    if (!line) {
        int status = 0;
        // WNOHANG tells an ended child from a running one without blocking. Death by signal shows
        // as 128 plus its number, so SIGKILL (9) gives 137.
        error = waitpid(pid_, &status, WNOHANG) == pid_
                    ? "kv-emulator ended before it named its terminal, status " +
                          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status)
                                                           : 128 + WTERMSIG(status))
                    : "kv-emulator named no terminal within 20 s";
        return false;
    }
    path_ = *line;
    return true;
}

// Takes a line from buffered_ first and reads when no whole one is there. A read may bring several
// lines or part of one; what is left over waits for the next call, even after a timeout. End of
// file also returns nothing.
std::optional<std::string> EmulatorProcess::NextLine(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd fd{out_, POLLIN, 0};
        const int ready = poll(&fd, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[512];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;
        }
        buffered_.append(buffer, static_cast<size_t>(n));
    }
}

// Returns the status word as waitpid fills it, or -1 without a child. Resetting both members lets
// the destructor run this again after an explicit call.
int EmulatorProcess::Stop() {
    int status = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    return status;
}

TestLink::~TestLink() {
    Close();
}

bool TestLink::Open(const std::string& path) {
    Close();
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal; O_NONBLOCK leaves
    // the waiting to the deadlines in Send and ReadRaw.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        return false;
    }
    termios raw;
    tcgetattr(fd_, &raw);
    // Raw mode turns off echo, line buffering and CR/LF translation, which would break the CR LF
    // that ReadRaw looks for.
    cfmakeraw(&raw);
    tcsetattr(fd_, TCSANOW, &raw);
    tcflush(fd_, TCIOFLUSH);
    return true;
}

void TestLink::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

std::string TestLink::Frame(uint16_t sequence, const std::string& command) const {
    char head[16];
    std::snprintf(head, sizeof head, " $%04X ", sequence);
    // "CRC=" goes in before the checksum is taken because the checksum covers it. Sequence 1 and
    // command "id" give the name, then " $0001 id CRC=", four digits and CR LF.
    std::string frame = name_ + head + command + " CRC=";
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", link::Crc16X25(frame.data(), frame.size()));
    return frame + crc + "\r\n";
}

// A write may take part of the bytes, so the loop goes on from done and pauses 1 ms while the
// terminal is full. On false, some bytes may already be out.
bool TestLink::Send(const std::string& bytes) {
    size_t done = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size() && Clock::now() < deadline) {
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN) {
            return false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return done == bytes.size();
}

RawReply TestLink::ReadRaw(int timeoutMs, bool* hangUp) {
    RawReply reply;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (hangUp) {
        *hangUp = false;
    }
    for (;;) {
        size_t crc = reply.bytes.find("CRC=");
        // The line end is searched from "CRC=" onwards, so a CR LF in noise before it does not end
        // the reply.
        if (crc != std::string::npos && reply.bytes.find("\r\n", crc) != std::string::npos) {
            reply.complete = true;
            return reply;
        }
        pollfd fd{fd_, POLLIN, 0};
        int ready = poll(&fd, 1, RemainingMs(deadline));
        if (ready <= 0) {
            return reply;
        }
        char buffer[8192];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN) {
                continue;
            }
            // poll also wakes for a hang-up, and the read then yields end of file or an error.
            // Bytes gathered so far are still returned, with complete left false.
            if (hangUp) {
                *hangUp = true;
            }
            return reply;
        }
        reply.bytes.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::string> TestLink::Payload(const std::string& bytes) const {
    size_t start = bytes.find(name_);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    size_t crc = bytes.find("CRC=", start);
    size_t end = crc == std::string::npos ? crc : bytes.find("\r\n", crc);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string digits = bytes.substr(crc + 4, end - crc - 4);
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    unsigned value = static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 16));
    // The sum runs from the name, not from the first byte, so leading noise is left out; crc + 4
    // takes in "CRC=" itself.
    if (link::Crc16X25(bytes.data() + start, crc + 4 - start) != value) {
        return std::nullopt;
    }
    size_t mode = bytes.find("MODE=", start + name_.size());
    if (mode == std::string::npos || mode > crc) {
        return std::nullopt;
    }
    // Skips the 5 characters of "MODE=" and stops after "CRC", before the "=". "MODE=id CRC=" thus
    // yields "id crc".
    std::string payload = bytes.substr(mode + 5, crc + 3 - mode - 5);
    for (char& c : payload) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return payload;
}

std::optional<std::string> TestLink::Exchange(const std::string& command, int timeoutMs) {
    // Incremented first, so a new link starts at 1; after 65535 it wraps to 0. Repeat leaves the
    // number alone.
    ++sequence_;
    return Repeat(command, timeoutMs);
}

std::optional<std::string> TestLink::Repeat(const std::string& command, int timeoutMs) {
    // Drops input that came before this request, such as a late reply, since ReadRaw would stop at
    // the first complete frame.
    tcflush(fd_, TCIFLUSH);
    if (!Send(Frame(sequence_, command))) {
        return std::nullopt;
    }
    RawReply reply = ReadRaw(timeoutMs);
    if (!reply.complete) {
        return std::nullopt;
    }
    return Payload(reply.bytes);
}

ControlLink::~ControlLink() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool ControlLink::Connect(const std::string& path, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    while (Clock::now() < deadline) {
        // Each try needs a new socket, as one whose connect failed cannot be relied on for
        // another. The retries cover a server that is not listening yet.
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return true;
        }
        close(fd_);
        fd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Returns the first answer line without its newline. A failed write gives an empty string; a
// timeout or closed socket gives whatever had arrived.
std::string ControlLink::Send(const std::string& line) {
    std::string text = line + "\n";
    if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return "";
    }
    std::string answer;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (answer.find('\n') == std::string::npos) {
        pollfd fd{fd_, POLLIN, 0};
        if (poll(&fd, 1, RemainingMs(deadline)) <= 0) {
            return answer;
        }
        char buffer[1024];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            return answer;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    return answer.substr(0, answer.find('\n'));
}

}  // namespace qarn::emulator
