/*
 * Hands the patterns built in alarm_tone to the tone player found among the services; without one
 * both calls do nothing, so callers need no check.
 */
#include "measure/alarm_sound.h"

#include "measure/alarm_tone.h"
#include "platform/tone/tone_pattern.h"
#include "ui/frame/services.h"

namespace qarn::measure {

void PlayAlarmTone(frame::Services& services, double strength) {
    platform::TonePlayer* player = services.Find<platform::TonePlayer>();
    if (player && services.Settings().ppcSound)
        player->Play(AlarmTone(strength));
}

void PlayDisconnectTone(frame::Services& services) {
    if (platform::TonePlayer* player = services.Find<platform::TonePlayer>())
        player->Play(DisconnectTone());
}

}  // namespace qarn::measure
