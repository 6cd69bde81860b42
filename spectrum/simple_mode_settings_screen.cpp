// Simple mode settings (41): start always in the simple mode, and when the
// simple-mode search starts an identification by itself (on an alarm, on a
// threshold, and how long it waits).

#include <algorithm>

#include "spectrum/identification_screens.h"
#include "state/settings_file.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"

namespace qarn::spectrum {

namespace {

constexpr int kTextStartupSimpleMode = 40404;
constexpr int kTextStartIfAlarm = 40305;
constexpr int kTextStartIfThreshold = 40306;
constexpr int kTextStartWait = 40304;

// Paint creates the controls under these numbers and Store reads them back by the same ones, so
// they have to stay distinct within the screen.
constexpr int kStartupSimpleMode = 60570;
constexpr int kStartIfAlarm = 60571;
constexpr int kStartIfThreshold = 60572;
constexpr int kStartWaitLabel = 60573;
constexpr int kStartWait = 60574;

// Fills the screen from the settings. The wait goes in as text when its field is added, while the
// check marks are set after BuildControls; a failed build is reported through the return value
// once they are set. Any setting other than 0 counts as checked.
bool Paint(frame::Services& services) {
    const state::Settings& settings = services.Settings();
    kit::ScreenControls& controls = services.Controls();
    controls.AddField(kStartupSimpleMode, 'c', services.Text(kTextStartupSimpleMode));
    controls.AddField(kStartIfAlarm, 'c', services.Text(kTextStartIfAlarm));
    controls.AddField(kStartIfThreshold, 'c', services.Text(kTextStartIfThreshold));
    controls.AddLabel(kStartWaitLabel, services.Text(kTextStartWait));
    controls.AddField(kStartWait, 'e', QString::number(settings.alarmIdWait));
    const bool built = services.BuildControls();
    controls.SetChecked(kStartupSimpleMode, settings.startupAlwaysSimpleMode != 0);
    controls.SetChecked(kStartIfAlarm, settings.startAlarmId != 0);
    controls.SetChecked(kStartIfThreshold, settings.startThresId != 0);
    return built;
}

// Takes the screen over into the live settings, saves them and leaves; the controls are read
// before GoBack. The wait is limited before the cast because converting a double outside the range
// of uint32_t is undefined: 5000000000 becomes 4294967295, and a negative number becomes 0.
void Store(frame::Services& services) {
    kit::ScreenControls& controls = services.Controls();
    state::Settings& settings = services.Settings();
    // The check marks are stored as 0 or 1.
    settings.startupAlwaysSimpleMode = controls.IsChecked(kStartupSimpleMode);
    settings.startAlarmId = controls.IsChecked(kStartIfAlarm);
    settings.startThresId = controls.IsChecked(kStartIfThreshold);
    // Seconds in decimal, read as far as they are a number (none: 0).
    settings.alarmIdWait = static_cast<uint32_t>(std::clamp(
        state::ParseLeadingDecimal(controls.TextOf(kStartWait).toStdString()), 0.0, 4294967295.0));
    services.SaveSettings();
    services.Screens().GoBack();
}

}  // namespace

// Store belongs to the OK key and GoBack to Cancel, which leaves without touching the settings, as
// Paint and the controls do not write to them.
frame::ScreenDefinition SimpleModeSettingsScreen() {
    return {.number = frame::kScreenSimpleModeSettings,
            .name = "simple-mode settings",
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = frame::SoftKeys(Store, frame::GoBack)};
}

}  // namespace qarn::spectrum
