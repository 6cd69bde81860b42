#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace qarn::platform {

// The device's data connections, in the terms of the handheld's Connection
// Manager: numbered destinations, each with an identifier and a description;
// a connection to one of them is requested and then watched by its status.
// On Linux NetworkManager (over the system D-Bus) is the Connection Manager
// when it runs; otherwise there is one destination, "The Internet", whose
// connection is always up.

// Connection states; bit 0x20 is set in every disconnected state.
enum : uint32_t {
    kNetStatusUnknown = 0x00,
    kNetStatusConnected = 0x10,
    kNetStatusDisconnected = 0x20,
    kNetStatusConnectionFailed = 0x21,
    kNetStatusConnectionCanceled = 0x22,
    kNetStatusConnectionDisabled = 0x23,
    kNetStatusNoPathToDestination = 0x24,
    kNetStatusWaitingConnection = 0x40,
    kNetStatusWaitingDisconnection = 0x80,
};

// The description every system offers: the network as a whole.
inline constexpr char16_t kInternetDestination[] = u"The Internet";

struct NetDestination {
    std::array<uint8_t, 16> identifier{};
    std::u16string description;
    bool secure = false;
};

// A requested connection; 0 is none.
using NetConnectionHandle = uint64_t;

class ConnectionManager {
  public:
    virtual ~ConnectionManager() = default;
    // Whether the connection service is there to take requests.
    virtual bool IsReady() = 0;
    // Destination number `index` (0, 1, 2, ...); false past the last one.
    virtual bool Destination(uint32_t index, NetDestination& destination) = 0;
    // Asks for a connection to the destination with that identifier; the
    // request runs on and is watched with Status. False when it is refused.
    virtual bool Establish(const std::array<uint8_t, 16>& identifier,
                           NetConnectionHandle& handle) = 0;
    // Current status of a requested connection; false when it cannot be asked.
    virtual bool Status(NetConnectionHandle handle, uint32_t& status) = 0;
    // Gives the request up. A connection that was already up before it was
    // requested is left up: only what the request brought up is taken down.
    virtual void Release(NetConnectionHandle handle) = 0;
};

// NetworkManager when it answers on the system bus, otherwise the single
// always-connected destination.
std::unique_ptr<ConnectionManager> MakeSystemConnectionManager();

// The one-destination manager used without NetworkManager.
std::unique_ptr<ConnectionManager> MakeFixedConnectionManager();

}  // namespace qarn::platform
