#include "platform/netconn/netconn.h"

namespace qarn::platform {

namespace {

// Without a connection service the network counts as up: one destination,
// always connected, nothing to bring up or take down.
class FixedConnectionManager final : public ConnectionManager {
  public:
    bool IsReady() override { return true; }

    bool Destination(uint32_t index, NetDestination& destination) override {
        if (index != 0) {
            return false;
        }
        destination = NetDestination{};
        destination.identifier.fill(0xFF);
        destination.description = kInternetDestination;
        return true;
    }

    bool Establish(const std::array<uint8_t, 16>&, NetConnectionHandle& handle) override {
        handle = ++lastHandle_;
        return true;
    }

    bool Status(NetConnectionHandle handle, uint32_t& status) override {
        if (handle == 0 || handle > lastHandle_) {
            return false;
        }
        status = kNetStatusConnected;
        return true;
    }

    void Release(NetConnectionHandle) override {}

  private:
    NetConnectionHandle lastHandle_ = 0;
};

}  // namespace

std::unique_ptr<ConnectionManager> MakeFixedConnectionManager() {
    return std::make_unique<FixedConnectionManager>();
}

}  // namespace qarn::platform
