#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::platform {

// A Bluetooth device address. Byte 0 is the most significant one, as the
// address is written ("00:1A:7D:DA:71:13" has byte 0 = 0x00).
struct BtAddress {
    std::array<uint8_t, 6> bytes{};

    bool operator==(const BtAddress&) const = default;
    // The address as a 48-bit number, byte 0 in the top bits.
    uint64_t ToUInt64() const;
    static BtAddress FromUInt64(uint64_t value);
    std::string ToString() const;
};

// Service class of the serial port profile.
constexpr uint16_t kServiceClassSerialPort = 0x1101;

// One service record found by a discovery.
struct DiscoveryRecord {
    std::string serviceName;
    int channel = 0;  // RFCOMM channel
};

// State codes of the serial-port-profile client's state change.
enum BtClientState : int {
    kBtConnected = 0,
    kBtDisconnected = 1,
};

// Notifications of inquiry and discovery. They arrive on the stack's own
// thread, never on the caller's.
class BtInquiryEvents {
  public:
    virtual ~BtInquiryEvents() = default;
    virtual void OnDeviceResponded(const BtAddress& address, uint32_t deviceClass,
                                   std::string_view name, bool connected) = 0;
    virtual void OnInquiryComplete(bool success, int responses) = 0;
    virtual void OnDiscoveryComplete() = 0;
};

// The serial-port-profile client's notification: a connection came up on
// `portNumber` (state kBtConnected) or went away or failed (kBtDisconnected).
class BtClientEvents {
  public:
    virtual ~BtClientEvents() = default;
    virtual void OnStateChange(const BtAddress& address, int portNumber, int state) = 0;
};

// The Bluetooth stack as the instrument link uses it. Every operation returns
// at once; results come as notifications. The port number of a connection is
// opened as the serial port "COM%d:" (see MapPortNumber).
class BluetoothStack {
  public:
    virtual ~BluetoothStack() = default;

    // Receivers of the notifications; set before the first operation.
    virtual void SetEvents(BtInquiryEvents* inquiry, BtClientEvents* client) = 0;

    // True when started: device-responded notifications follow, then inquiry complete.
    virtual bool StartInquiry() = 0;
    virtual void StopInquiry() = 0;
    // True when started: discovery complete follows.
    virtual bool StartDiscovery(const BtAddress& address, uint16_t serviceClass) = 0;
    // Copies up to `capacity` records of the last discovery at `address`; returns the count.
    virtual int ReadDiscoveryRecords(const BtAddress& address, int capacity,
                                     DiscoveryRecord* records, uint16_t serviceClass) = 0;
    // True when the attempt started: a state change follows.
    virtual bool CreateConnection(const BtAddress& address, std::string_view serviceName) = 0;
    virtual void RemoveConnection() = 0;
    virtual void RadioOff() = 0;
    virtual void RadioOn() = 0;
    virtual void ReloadStack() = 0;
    // Ends the stack: no notification arrives after it returns.
    virtual void ShutDown() = 0;
};

// Which stack the program talks to.
struct BluetoothOptions {
    std::string backend;              // "bluez" or "emulator"
    std::string emulatorInstruments;  // NAME=PATH[;NAME=PATH...]
};

// From QARN_BLUETOOTH and QARN_EMULATOR_INSTRUMENTS. The backend defaults to
// "emulator" when instruments are listed, "bluez" otherwise.
BluetoothOptions BluetoothOptionsFromEnvironment();

// Takes "--bluetooth=bluez|emulator" and "--emulator-instruments=LIST";
// false for any other argument.
bool ParseBluetoothOption(std::string_view argument, BluetoothOptions& options);

// The stack `options` name, or nothing with `error` set when they are invalid.
std::unique_ptr<BluetoothStack> CreateBluetoothStack(const BluetoothOptions& options,
                                                     std::string& error);

}  // namespace qarn::platform
