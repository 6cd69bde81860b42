#pragma once

// The connection screen (0, shown as 3 once painted) and its poll step: while
// no instrument is connected, every step runs the connection sequence over
// the instrument link. What exists of the sequence so far: the instrument
// list check, the Bluetooth connect and the identity, the battery check with
// its low-battery notice.

#include "app/screens.h"

namespace qarn::link {
struct InstrumentLink;
}
namespace qarn::platform {
class UserNotification;
}

namespace qarn::app {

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

// The program's instrument link, owned by the frame; null when there is none
// (then no instrument is ever found).
void SetInstrumentLink(link::InstrumentLink* link);
link::InstrumentLink* Link();

// Where the low-battery notice goes, owned by the frame; null: nowhere.
void SetBatteryNotification(platform::UserNotification* notification);
// Takes the low-battery notice away when it is shown.
void RemoveBatteryNotification();

// Consecutive failed attempts after a live connection, and whether the
// instrument answered since (set by the status query).
struct ConnectionWatch {
    int failures = 0;
    bool answering = false;
};
ConnectionWatch& Watch();

// Plugs screens 0 and 3 into the table and makes timer 6 the battery check.
void RegisterConnectionScreens();

// One attempt: 1 when it entered a screen itself, else 0; the instrument
// kind is non-zero exactly when one is connected.
int ConnectionSequence();

// The poll step of screens 0 and 3.
PollResult ConnectionStep();

// Reads the instrument's battery, warns when it is low and re-arms timer 6.
void BatteryCheck();

}  // namespace qarn::app
