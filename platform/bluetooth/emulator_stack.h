#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/bluetooth/bluetooth_stack.h"

namespace qarn::platform {

// An instrument served by the instrument emulator: its Bluetooth name and the
// pty the emulator answers on.
struct EmulatedInstrument {
    std::string name;
    std::string path;
    BtAddress address;  // made from the name, so it stays the same between runs
};

// Parses NAME=PATH[;NAME=PATH...]. False with `error` set on a malformed entry.
bool ParseEmulatedInstruments(std::string_view list, std::vector<EmulatedInstrument>& instruments,
                              std::string& error);

// A stack that "finds" the emulator's instruments: an instrument is in range
// while its pty exists. Notifications come in the order and with the state
// codes of a real stack, from a thread of the stack's own.
class EmulatorBluetoothStack : public BluetoothStack {
  public:
    explicit EmulatorBluetoothStack(std::vector<EmulatedInstrument> instruments);
    ~EmulatorBluetoothStack() override;

    void SetEvents(BtInquiryEvents* inquiry, BtClientEvents* client) override;
    bool StartInquiry() override;
    void StopInquiry() override;
    bool StartDiscovery(const BtAddress& address, uint16_t serviceClass) override;
    int ReadDiscoveryRecords(const BtAddress& address, int capacity, DiscoveryRecord* records,
                             uint16_t serviceClass) override;
    bool CreateConnection(const BtAddress& address, std::string_view serviceName) override;
    void RemoveConnection() override;
    void RadioOff() override;
    void RadioOn() override;
    void ReloadStack() override;
    void ShutDown() override;

  private:
    void Post(std::function<void()> task);
    void Run();
    const EmulatedInstrument* Find(const BtAddress& address) const;
    // Drops the connection, with its notification. Caller holds mutex_.
    void DropConnectionLocked();
    void WatchConnectionLocked();

    const std::vector<EmulatedInstrument> instruments_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool radioOn_ = true;
    unsigned inquiryGeneration_ = 0;
    std::map<uint64_t, std::vector<DiscoveryRecord>> discovered_;
    BtInquiryEvents* inquiryEvents_ = nullptr;
    BtClientEvents* clientEvents_ = nullptr;
    const EmulatedInstrument* connected_ = nullptr;
    int connectedPort_ = 0;
    std::thread thread_;
};

}  // namespace qarn::platform
