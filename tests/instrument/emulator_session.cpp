/*
 * Lets the tests run the program's link code against kv-emulator as a child process. Start takes
 * the pty path from the child's first line, and a LinkSession opens that path with a port and
 * commands that share one program state. ControlCommand reaches the running emulator by a separate
 * Unix socket, so a test can change its readings while a session stays open.
 */
#include "tests/instrument/emulator_session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/bluetooth/emulator_stack.h"

namespace qarn::test {

namespace {

constexpr int kStartTimeoutMs = 10000;
// Recorded pauses are slept for this fraction of their length.
constexpr int kPauseDivisor = 50;

}  // namespace

std::string BinProgram(const std::string& name) {
    const char* bin = std::getenv("QARN_BIN_DIR");
    return std::string(bin != nullptr ? bin : ".") + "/" + name;
}

bool EmulatorProcess::Start(const std::vector<std::string>& options) {
    std::vector<std::string> arguments{BinProgram("kv-emulator")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (!process_.Start(arguments, kStartTimeoutMs)) {
        return false;
    }
    terminal_ = process_.FirstLine();
    return !terminal_.empty();
}

std::optional<std::string> EmulatorProcess::NextTerminal(int timeoutMs) {
    auto line = process_.NextLine(timeoutMs);
    // Without a new line, terminal_ keeps the path of the previous pty.
    if (line) {
        terminal_ = *line;
    }
    return line;
}

LinkSession::LinkSession(int kind, const std::string& deviceName)
    : name(deviceName.begin(), deviceName.end()),
      port(state),
      exchange(port, name),
      commands(exchange, state, [this](int ms) {
          // The full length is recorded for tests to compare. The sleep uses whole-number
          // division, so 5000 ms becomes 100 ms and anything under 50 ms becomes 0.
          pauses.push_back(ms);
          std::this_thread::sleep_for(std::chrono::milliseconds(ms / kPauseDivisor));
      }) {
    state.instrumentKind = kind;
    state.settings.deviceName = name;
}

std::unique_ptr<link::InstrumentLink> DirectInstrumentLink(state::ProgramState& program) {
    return std::make_unique<link::InstrumentLink>(
        std::make_unique<platform::EmulatorBluetoothStack>(
            std::vector<platform::EmulatedInstrument>{}),
        program);
}

std::optional<std::string> ControlCommand(const std::string& path, const std::string& line) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as the array is refused too: one zeroed byte must remain after the
    // memcpy to end the string.
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> answer;
    const std::string request = line + "\n";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        std::string text;
        char c = 0;
        // Reads a byte at a time up to the newline. If the peer closes early, c holds the last
        // byte read, or 0, and no answer is given.
        while (::read(fd, &c, 1) == 1 && c != '\n') {
            text.push_back(c);
        }
        if (c == '\n') {
            answer = text;
        }
    }
    ::close(fd);
    return answer;
}

int KindNumber(const std::string& kind) {
    if (kind == "g") {
        return state::kKindGamma;
    }
    if (kind == "gn") {
        return state::kKindGammaNeutron;
    }
    return kind == "gm" ? state::kKindGm : state::kKindNone;
}

}  // namespace qarn::test
