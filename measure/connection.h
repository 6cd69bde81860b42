#pragma once

// The connection sequence and the screens that belong to connecting: the
// connection screen (0, shown as 3 once painted) whose poll step connects
// while no instrument is connected and, once one is, asks its status and
// opens the measurement screen for it; the reconnection to the instrument
// chosen on the selection screen (5); the battery check of timer 6.

#include <memory>

#include "link/builtin_calibration.h"
#include "link/status_reading.h"
#include "ui/frame/screen_definition.h"

namespace qarn::measure {

class SimpleMode;

// The connection label of screens 0, 3 and 5.
constexpr int kConnectionLabel = 60440;
// The connection screens poll this often; after a failed attempt the next
// one waits kRetryIntervalMs.
constexpr int kConnectionIntervalMs = 100;
constexpr int kRetryIntervalMs = 5000;
constexpr int kBatteryCheckIntervalMs = 1800000;
// The low-battery notice stays this long.
constexpr int kBatteryNoticeSeconds = 30;
// More failed attempts in a row than this after a live connection sound the disconnect tone.
constexpr int kSilentFailures = 3;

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
    explicit Connection(std::shared_ptr<SimpleMode> simpleMode)
        : m_simpleMode(std::move(simpleMode)) {}

    ConnectionWatch& Watch() { return m_watch; }

    // One attempt: 1 when it entered a screen itself (or the program ends),
    // else 0; the instrument kind is non-zero exactly when one is connected.
    // `selected`: the instrument chosen on the selection screen, without a
    // new inquiry.
    int Sequence(frame::Services& services, bool selected = false);
    // The poll step of screens 0 and 3.
    frame::PollResult Step(frame::Services& services);
    // The poll step of screen 5.
    frame::PollResult ReconnectStep(frame::Services& services);
    // Reads the instrument's battery, warns when it is low and re-arms timer 6.
    void BatteryCheck(frame::Services& services);

    // "info" read as the instrument's mode: a driven mode becomes the
    // instrument mode, a live one sets the answering flag; no reply at all
    // (the link is down) sets the instrument mode to 0.
    link::ModeReading ReadMode(frame::Services& services, bool wantProgress);

    // The instrument chosen on the selection screen; -1: none.
    void Choose(int index) { m_chosen = index; }
    int Chosen() const { return m_chosen; }

    // The built-in calibration that follows a settings reset (screen 6).
    link::BuiltInCalibration& Calibration() { return m_calibration; }

  private:
    frame::PollResult ConnectedStep(frame::Services& services);
    // The start request's screen; false when none is set or it could not be opened.
    bool ApplyStartRequest(frame::Services& services);
    bool OpenForMode(frame::Services& services, const std::string& status);
    // The instrument's settings image read, repaired when damaged, backed up.
    enum class ImageOutcome { kGood, kLost, kBeyondRepair };
    ImageOutcome ReadSettingsImage(frame::Services& services);
    // "Settings read error! Reset settings?": Yes starts the built-in calibration.
    int OfferSettingsReset(frame::Services& services);

    std::shared_ptr<SimpleMode> m_simpleMode;
    ConnectionWatch m_watch;
    int m_chosen = -1;
    link::BuiltInCalibration m_calibration;
};

// The definition of screen 0, 3 or 5.
frame::ScreenDefinition ConnectionScreen(int number, std::shared_ptr<Connection> connection);

}  // namespace qarn::measure
