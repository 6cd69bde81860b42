/*
 * Builds the settings menu from one constant per item and finds the item behind a chosen line.
 * SettingsMenuItems selects by mode and instrument kind only; the lock and instrument flags travel
 * along in each item for the caller to act on. FindSettingsMenuItem goes back from a shown text to
 * its item, so it needs the same list and language the menu was shown with.
 */
#include "ui/frame/settings_menu_items.h"

#include "state/program_state.h"

namespace qarn::frame {

namespace {

using A = SettingsAction;

//                                      text   screen      lock   instrument
constexpr SettingsMenuItem kSoundVibroItem{A::kSoundVibro, 40179, 15, false, false};
constexpr SettingsMenuItem kCoeffGammaItem{A::kCoeffGamma, 40134, 16, false, true};
constexpr SettingsMenuItem kCoeffNeutronItem{A::kCoeffNeutron, 40135, 17, false, true};
constexpr SettingsMenuItem kMeasThresholdItem{A::kMeasThreshold, 40180, 18, false, true};
constexpr SettingsMenuItem kIsotopeLibraryItem{A::kIsotopeLibrary, 40182, 19, false, false};
constexpr SettingsMenuItem kPowerItem{A::kPower, 40181, 20, false, false};
constexpr SettingsMenuItem kCommunicationItem{A::kCommunication, 40183, 38, false, false};
constexpr SettingsMenuItem kLanguagesItem{A::kLanguages, 40184, 33, false, false};
constexpr SettingsMenuItem kSimpleModeItem{A::kSimpleMode, 40120, 41, false, false};
constexpr SettingsMenuItem kHistoryItem{A::kHistory, 40251, 34, false, false};
constexpr SettingsMenuItem kIdentifySettingsItem{A::kIdentifySettings, 40191, 42, true, false};
constexpr SettingsMenuItem kEnergyCalibrationItem{A::kEnergyCalibration, 40185, 36, true, false};
constexpr SettingsMenuItem kAutoCalibrationItem{A::kAutoCalibration, 40186, 37, true, false};
// Not lock-checked, as a locked program must still reach screen 35 to be unlocked.
constexpr SettingsMenuItem kLockUnlockItem{A::kLockUnlock, 40187, 35, false, false};
// With no screen to open, the caller has to go by the action.
constexpr SettingsMenuItem kFactorySettingsItem{A::kFactorySettings, 40188, kNoScreen, true, false};
constexpr SettingsMenuItem kRirSettingsItem{A::kRirSettings, 40287, 39, true, false};
constexpr SettingsMenuItem kOrnetSettingsItem{A::kOrnetSettings, 40189, 40, true, false};

}  // namespace

std::vector<SettingsMenuItem> SettingsMenuItems(bool simpleMode, int instrumentKind) {
    std::vector<SettingsMenuItem> items;
    if (simpleMode) {
        items = {kSoundVibroItem, kCoeffGammaItem};
        // Added between the two groups so that 40135 comes right after 40134; kKindNone gets the
        // five other lines.
        if (instrumentKind == state::kKindGammaNeutron) {
            items.push_back(kCoeffNeutronItem);
        }
        items.insert(items.end(), {kMeasThresholdItem, kIsotopeLibraryItem, kPowerItem});
        return items;
    }
    items = {kSoundVibroItem, kCommunicationItem, kLanguagesItem};
    // The list has 13 lines, or 12 for kKindGm, where 40251 follows 40184 directly.
    if (instrumentKind != state::kKindGm) {
        items.push_back(kSimpleModeItem);
    }
    items.insert(items.end(), {kHistoryItem, kIdentifySettingsItem, kEnergyCalibrationItem,
                               kAutoCalibrationItem, kLockUnlockItem, kFactorySettingsItem,
                               kPowerItem, kRirSettingsItem, kOrnetSettingsItem});
    return items;
}

std::optional<SettingsMenuItem> FindSettingsMenuItem(
    const std::vector<SettingsMenuItem>& items, std::u16string_view line,
    const std::function<std::u16string(int textId)>& text) {
    // Without this, an item whose text came back empty would match.
    if (line.empty()) {
        return std::nullopt;
    }
    for (const SettingsMenuItem& item : items) {
        // Compares the whole text exactly; if two items share a text, the earlier one wins.
        if (text(item.textId) == line) {
            return item;
        }
    }
    return std::nullopt;
}

}  // namespace qarn::frame
