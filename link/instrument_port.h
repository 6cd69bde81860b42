#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "link/framed_exchange.h"
#include "platform/bluetooth/bluetooth_stack.h"
#include "platform/serial/serial_port.h"
#include "state/program_state.h"

namespace qarn::link {

// The serial-port-profile client: the serial port the instrument is reached
// on, its connected mark and the link failure flag. The state-change
// notification arrives on the stack's thread and only records what happened;
// the port itself is opened and closed on the user-interface thread (in
// ServiceStackEvents), so the port handle is never touched by two threads.
class CInstrumentPort : public platform::BtClientEvents, public FrameLink {
  public:
    // The "Port" setting and the instrument mode live in `program`.
    explicit CInstrumentPort(state::ProgramState& program) : program_(program) {}
    ~CInstrumentPort() override = default;

    // Opens the serial port `name` (a device path or "COM%d:"), closing an open
    // one first, and keeps the name in the "Port" setting.
    bool OpenPort(std::string_view name);
    void ClosePort();
    // A port reached without Bluetooth (a USB adapter, the emulator's pty):
    // opens it and marks the link connected.
    bool ConnectDirect(std::string_view name);

    bool Connected() const { return connected_; }
    void ClearConnected() { connected_ = false; }
    bool Failed() const { return failure_; }
    void SetFailed() { failure_ = true; }
    void ClearFailure() { failure_ = false; }
    // The selected device: state changes for any other address are ignored.
    void SetPeer(const platform::BtAddress& address) { peer_ = address.ToUInt64(); }

    // Acts on what the stack reported since the last call: opens the port of a
    // connection that came up (marking the link connected, or failed), and sets
    // the instrument mode to 0 after a disconnection. User-interface thread.
    void ServiceStackEvents();

    bool Write(const void* bytes, size_t count) override;
    int Read(char* buffer, size_t capacity, int waitMs) override;

    void OnStateChange(const platform::BtAddress& address, int portNumber, int state) override;

  private:
    state::ProgramState& program_;
    platform::SerialPort serial_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> failure_{false};
    std::atomic<bool> dropped_{false};
    std::atomic<int> pendingPort_{-1};
    std::atomic<uint64_t> peer_{0};
};

}  // namespace qarn::link
