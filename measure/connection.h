#pragma once

// The connection screen (0, shown as 3 once painted) and its poll step: while
// no instrument is connected, every step runs the connection sequence over
// the instrument link: the instrument list check, the Bluetooth connect and
// the identity, the battery check with its low-battery notice.

#include <memory>

#include "ui/frame/screen_definition.h"

namespace qarn::measure {

// The connection label of screens 0 and 3.
constexpr int kConnectionLabel = 60440;
// After a failed attempt the next one waits this long.
constexpr int kRetryIntervalMs = 5000;
constexpr int kBatteryCheckIntervalMs = 1800000;
// The low-battery notice stays this long.
constexpr int kBatteryNoticeSeconds = 30;

// Below this level, in percent, the battery check warns.
constexpr bool BatteryLow(int level) {
    return level < 40;
}

// Consecutive failed connection attempts after a live connection, and whether
// the instrument answered since (set by the status query).
struct ConnectionWatch {
    int failures = 0;
    bool answering = false;
};

// The connection sequence and its state. The program has one, which the
// services hold as a typed slot.
class Connection {
  public:
    ConnectionWatch& Watch() { return m_watch; }

    // One attempt: 1 when it entered a screen itself, else 0; the instrument
    // kind is non-zero exactly when one is connected.
    int Sequence(frame::Services& services);
    // The poll step of screens 0 and 3.
    frame::PollResult Step(frame::Services& services);
    // Reads the instrument's battery, warns when it is low and re-arms timer 6.
    void BatteryCheck(frame::Services& services);

  private:
    ConnectionWatch m_watch;
};

// The definition of screen 0 or 3.
frame::ScreenDefinition ConnectionScreen(int number, std::shared_ptr<Connection> connection);

}  // namespace qarn::measure
