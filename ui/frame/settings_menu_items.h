#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::frame {

// The items of the settings menu (screen 14) for the mode in force.

enum class SettingsAction {
    kSoundVibro,
    kCoeffGamma,
    kCoeffNeutron,
    kMeasThreshold,
    kIsotopeLibrary,
    kPower,
    kCommunication,  // closes the RIR browser and GPS transfer libraries first
    kLanguages,
    kSimpleMode,
    kHistory,
    kIdentifySettings,
    kEnergyCalibration,
    kAutoCalibration,
    kLockUnlock,
    kFactorySettings,  // asks, then restores the factory files; no screen
    kRirSettings,      // closes the RIR browser library first
    kOrnetSettings,    // closes the GPS transfer library first
};

inline constexpr int kNoScreen = -1;

struct SettingsMenuItem {
    SettingsAction action;
    int textId;            // the line shown, base + this id
    int screen;            // screen opened, or kNoScreen
    bool lockChecked;      // LockCheck first
    bool needsInstrument;  // only when an instrument is connected
};

// The lines in menu order: the simple-mode list, or the advanced one.
// "Coeff. n,  neutron" only for a gamma and neutron instrument (kind 4);
// "Simple mode" not for kind 8, which has no simple mode.
std::vector<SettingsMenuItem> SettingsMenuItems(bool simpleMode, int instrumentKind);

// The item whose text in the current language is `line`; nothing for an
// empty line or one that is no item. `text` gives the text of an id.
std::optional<SettingsMenuItem> FindSettingsMenuItem(
    const std::vector<SettingsMenuItem>& items, std::u16string_view line,
    const std::function<std::u16string(int textId)>& text);

}  // namespace qarn::frame
