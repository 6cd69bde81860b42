#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/commands.h"
#include "link/framed_exchange.h"
#include "link/instrument_link.h"
#include "link/instrument_port.h"
#include "state/program_state.h"
#include "tests/peers/peer_process.h"

namespace qarn::test {

// The name kv-emulator answers to unless told otherwise.
inline const std::string kEmulatorName = "KV7711#00000001";

// A program of the build's bin folder (QARN_BIN_DIR, which ctest sets).
std::string BinProgram(const std::string& name);

// kv-emulator as a child process. Its first line is the pty it answers on; a
// dropped link brings up a new pty, announced on a line of its own.
class EmulatorProcess {
  public:
    EmulatorProcess() = default;
    ~EmulatorProcess() { Stop(); }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    // Starts kv-emulator with `options`; false when no pty path came.
    bool Start(const std::vector<std::string>& options);
    // SIGTERM: the emulator saves its --state and ends.
    void Stop() { process_.Terminate(); }
    const std::string& Terminal() const { return terminal_; }
    // Waits for the pty that follows a dropped link.
    std::optional<std::string> NextTerminal(int timeoutMs);

  private:
    PeerProcess process_;
    std::string terminal_;
};

// The program's own link code on an emulator's pty: the port reached
// directly, the framed exchange with the device name, and the commands.
// Pauses asked for by the commands are recorded and shortened, not slept in
// full: what they give the real instrument, the emulator does not need.
struct LinkSession {
    explicit LinkSession(int kind, const std::string& deviceName = kEmulatorName);
    bool Open(const std::string& terminal) { return port.ConnectDirect(terminal); }

    std::u16string name;
    state::ProgramState state;
    link::CInstrumentPort port;
    link::FramedExchange exchange;
    std::vector<int> pauses;
    link::InstrumentCommands commands;
};

// The program's instrument link with no Bluetooth device behind it, for a
// port opened directly on an emulator's pty.
std::unique_ptr<link::InstrumentLink> DirectInstrumentLink(state::ProgramState& program);

// Sends one line to the emulator's control socket at `path` and gives the
// answer line; nothing when the socket cannot be reached.
std::optional<std::string> ControlCommand(const std::string& path, const std::string& line);

// What kind `kind` ("g", "gn", "gm") identifies itself as.
int KindNumber(const std::string& kind);

}  // namespace qarn::test
