#include "tests/instrument/emulator_session.h"

#include <chrono>
#include <cstdlib>
#include <thread>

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
    if (line) {
        terminal_ = *line;
    }
    return line;
}

LinkSession::LinkSession(int kind, const std::string& deviceName)
    : name(deviceName.begin(), deviceName.end()),
      exchange(port, name),
      commands(exchange, state, [this](int ms) {
          pauses.push_back(ms);
          std::this_thread::sleep_for(std::chrono::milliseconds(ms / kPauseDivisor));
      }) {
    state.instrumentKind = kind;
    state.settings.deviceName = name;
}

int KindNumber(const std::string& kind) {
    if (kind == "g") {
        return kKindGamma;
    }
    if (kind == "gn") {
        return kKindGammaNeutron;
    }
    return kind == "gm" ? kKindGm : kKindNone;
}
