#pragma once

// The tones of the measurement screens on the program's tone player: played
// only while the PDA sound switch ("PPC Sound") is on, and not at all
// without a player.

namespace qarn::frame {
class Services;
}

namespace qarn::measure {

// The alarm tone for the strength (Parts' callers: count rate over the
// background, 100 for neutrons, dose rate over the threshold).
void PlayAlarmTone(frame::Services& services, double strength);
// The disconnect tone, whatever the PDA sound switch says ("Sound on
// disconnect" decides).
void PlayDisconnectTone(frame::Services& services);

}  // namespace qarn::measure
