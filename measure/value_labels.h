#pragma once

// Setting the labels of the measurement screens: only what changed, so that
// labels refreshed every tick do not flicker; a value in alarm repainted in
// the alarm colour when its alarm changes, and the alarm named for assistive
// technology, which shows no colour.

#include <QString>

namespace qarn::frame {
class Services;
}

namespace qarn::measure {

struct ShownAlarm;

inline constexpr int kTextGammaAlarm = 40161;    // "Gamma alarm"
inline constexpr int kTextNeutronAlarm = 40162;  // "Neutron alarm"

void SetLabel(frame::Services& services, int id, const QString& text);
// A value label with the alarm it shows; `alarmText` names the alarm.
void ShowValue(frame::Services& services, int id, const QString& text, const ShownAlarm& alarm,
               int alarmText);

}  // namespace qarn::measure
