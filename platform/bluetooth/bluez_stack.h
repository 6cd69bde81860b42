#pragma once

#include <memory>

#include "platform/bluetooth/bluetooth_stack.h"

namespace qarn::platform {

// BlueZ through Qt Bluetooth. Every Qt object lives on a thread of the
// stack's own, so its notifications arrive while the caller's thread waits
// without dispatching. A connection's RFCOMM link is relayed through a pty,
// whose path is the device of the connection's port number.
//
// Needs a QCoreApplication (or QApplication) in the process; without one,
// without BlueZ or without an adapter every operation fails cleanly.
class BluezBluetoothStack : public BluetoothStack {
  public:
    BluezBluetoothStack();
    ~BluezBluetoothStack() override;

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

    struct Worker;

  private:
    std::unique_ptr<Worker> worker_;
};

}  // namespace qarn::platform
