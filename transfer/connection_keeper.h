#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/netconn/netconn.h"

namespace qarn::transfer {

// The data connection of the transfer library: requested by StartConnection,
// kept between exchanges until Disconnect or a failed StartConnection. Also
// keeps the time-out that every exchange uses.
class ConnectionKeeper {
  public:
    using ManagerFactory = std::function<std::unique_ptr<qarn::platform::ConnectionManager>()>;
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    using TickSource = std::function<uint32_t()>;  // milliseconds, wrapping

    // Defaults: the system's connection manager, real sleeps, the monotonic clock.
    ConnectionKeeper();
    ConnectionKeeper(ManagerFactory factory, Sleeper sleep, TickSource ticks);
    ~ConnectionKeeper();

    // True when a connection to the destination whose description contains
    // `destination` is up; waits for it up to `timeoutMs` (at least one status
    // check, about a second after the request).
    bool Start(const char16_t* destination, uint32_t timeoutMs);
    // Releases the connection, if one is held, and removes the icon.
    void Disconnect();

    uint32_t TimeoutMs() const { return timeoutMs_; }
    bool HoldsConnection() const { return handle_ != 0; }

  private:
    bool Fail();
    void Release();

    ManagerFactory factory_;
    Sleeper sleep_;
    TickSource ticks_;
    std::unique_ptr<qarn::platform::ConnectionManager> manager_;
    qarn::platform::NetConnectionHandle handle_ = 0;
    uint32_t timeoutMs_ = 0;
};

}  // namespace qarn::transfer
