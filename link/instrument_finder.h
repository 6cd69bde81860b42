#pragma once

#include <array>
#include <atomic>
#include <string>

#include "link/exchange.h"
#include "link/instrument_port.h"
#include "platform/bluetooth/bluetooth_stack.h"
#include "state/program_state.h"

namespace qarn::link {

// Connect results besides the instrument kinds 3, 4 and 8.
constexpr int kConnectFailed = 0;
constexpr int kConnectChoose = 1;    // more than one listed instrument in range
constexpr int kConnectNotFound = 7;  // no listed instrument in range

// Finds the instrument over Bluetooth and connects to its serial port
// service: inquiry, name filter, matching against the instrument list,
// service discovery, connection, identity query. The notifications arrive
// on the stack's thread while Connect waits on the user-interface thread.
class CInstrumentFinder : public platform::BtInquiryEvents {
  public:
    static constexpr int kMaxDevices = 20;
    static constexpr size_t kNameSize = 248;
    static constexpr int kScratchRecords = 10;

    // The instrument list, device name, port and stored address live in the
    // settings of `program`.
    CInstrumentFinder(platform::BluetoothStack& stack, CInstrumentPort& port, Exchanger& exchange,
                      state::ProgramState& program);
    // Shuts the stack down: no notification arrives afterwards.
    ~CInstrumentFinder() override;
    CInstrumentFinder(const CInstrumentFinder&) = delete;
    CInstrumentFinder& operator=(const CInstrumentFinder&) = delete;

    // 0 failure, 1 choose among several, 7 none listed, else the kind (3, 4, 8; 0 if unknown).
    int Connect();
    // The same codes for the device the user chose from the last search.
    int ConnectSelected(int index);
    // Closes the port, removes the connection, radio off, reloads the stack.
    void Shutdown();

    // Set at start-up when "BT AddrLo" is non-zero and after every connection.
    void SetReconnectByAddress(bool on) { reconnectByAddress_ = on; }
    bool ReconnectByAddress() const { return reconnectByAddress_; }

    int FoundCount() const { return foundCount_; }
    int SelectedIndex() const { return selected_; }
    std::string FoundName(int index) const;
    platform::BtAddress FoundAddress(int index) const;

    void OnDeviceResponded(const platform::BtAddress& address, uint32_t deviceClass,
                           std::string_view name, bool connected) override;
    void OnInquiryComplete(bool success, int responses) override;
    void OnDiscoveryComplete() override;

  private:
    bool RestartSearch();
    // Steps from the service discovery of the selected device to the identity query.
    int ConnectToSelected();
    // Waits for `done`, checking every `stepMs`, at most `limitMs`, giving up
    // at once on the failure flag.
    template <typename Done>
    bool WaitUnlessFailed(Done done, int stepMs, int limitMs);

    platform::BluetoothStack& stack_;
    CInstrumentPort& port_;
    Exchanger& exchange_;
    state::ProgramState& program_;

    std::atomic<int> foundCount_{0};
    std::atomic<int> selected_{-1};
    std::atomic<bool> inquiryComplete_{false};
    std::atomic<bool> discoveryComplete_{false};
    std::atomic<bool> reconnectByAddress_{false};
    std::array<platform::BtAddress, kMaxDevices> addresses_{};
    std::array<std::array<char, kNameSize>, kMaxDevices> names_{};
    std::array<platform::DiscoveryRecord, kMaxDevices> records_{};
    std::array<platform::DiscoveryRecord, kScratchRecords> scratch_{};
};

// "BT AddrLo" holds address bytes 0 to 3 little-endian, "BT AddrHi" bytes 4 and 5.
void StoreAddress(const platform::BtAddress& address, uint32_t& addrLo, uint32_t& addrHi);
platform::BtAddress StoredAddress(uint32_t addrLo, uint32_t addrHi);

}  // namespace qarn::link
