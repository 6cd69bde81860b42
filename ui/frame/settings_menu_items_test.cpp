/*
 * Pins down the settings menu: which lines appear in which order for a mode and instrument kind,
 * which are behind the lock, which screen each opens, and how a line's text leads back to its
 * item. The expected ids and screens are written out as numbers, so a changed id, screen or order
 * shows up here. No window or instrument is needed, since the functions work on plain values and a
 * text function passed in.
 */
#include "ui/frame/settings_menu_items.h"

#include <gtest/gtest.h>

#include <set>

#include "state/program_state.h"

namespace qarn::frame {

namespace {

// Reduces a list to its text ids in the same order, so a comparison checks order as well as
// contents.
std::vector<int> TextIds(const std::vector<SettingsMenuItem>& items) {
    std::vector<int> ids;
    for (const SettingsMenuItem& item : items) {
        ids.push_back(item.textId);
    }
    return ids;
}

TEST(SettingsMenuTest, SimpleModeList) {
    EXPECT_EQ(TextIds(SettingsMenuItems(true, state::kKindGamma)),
              std::vector<int>({40179, 40134, 40180, 40182, 40181}));
    EXPECT_EQ(TextIds(SettingsMenuItems(true, state::kKindGammaNeutron)),
              std::vector<int>({40179, 40134, 40135, 40180, 40182, 40181}));
    // Without an instrument the list is the gamma one: the items that need an instrument stay
    // listed.
    EXPECT_EQ(TextIds(SettingsMenuItems(true, state::kKindNone)),
              std::vector<int>({40179, 40134, 40180, 40182, 40181}));
}

TEST(SettingsMenuTest, AdvancedModeList) {
    const std::vector<int> full = {40179, 40183, 40184, 40120, 40251, 40191, 40185,
                                   40186, 40187, 40188, 40181, 40287, 40189};
    EXPECT_EQ(TextIds(SettingsMenuItems(false, state::kKindGamma)), full);
    EXPECT_EQ(TextIds(SettingsMenuItems(false, state::kKindGammaNeutron)), full);
    std::vector<int> withoutSimple = full;
    // Index 3 is 40120, so the expected list has 12 lines, with 40251 right after 40184.
    withoutSimple.erase(withoutSimple.begin() + 3);
    EXPECT_EQ(TextIds(SettingsMenuItems(false, state::kKindGm)), withoutSimple);
}

TEST(SettingsMenuTest, LockedProgramStillOpensTheEverydayItems) {
    // Sets, because only the side an item falls on matters here; the 13 lines split into 7 and 6.
    std::set<int> open, guarded;
    for (const SettingsMenuItem& item : SettingsMenuItems(false, state::kKindGamma)) {
        (item.lockChecked ? guarded : open).insert(item.textId);
    }
    // Sound & Vibro, Communication, Languages, Simple mode, History, Lock/Unlock, Power.
    EXPECT_EQ(open, std::set<int>({40179, 40183, 40184, 40120, 40251, 40187, 40181}));
    EXPECT_EQ(guarded, std::set<int>({40191, 40185, 40186, 40188, 40287, 40189}));
}

TEST(SettingsMenuTest, ItemsOpenTheirScreens) {
    const std::pair<SettingsAction, int> screens[] = {{SettingsAction::kSoundVibro, 15},
                                                      {SettingsAction::kCommunication, 38},
                                                      {SettingsAction::kLanguages, 33},
                                                      {SettingsAction::kSimpleMode, 41},
                                                      {SettingsAction::kHistory, 34},
                                                      {SettingsAction::kIdentifySettings, 42},
                                                      {SettingsAction::kEnergyCalibration, 36},
                                                      {SettingsAction::kAutoCalibration, 37},
                                                      {SettingsAction::kLockUnlock, 35},
                                                      {SettingsAction::kFactorySettings, kNoScreen},
                                                      {SettingsAction::kPower, 20},
                                                      {SettingsAction::kRirSettings, 39},
                                                      {SettingsAction::kOrnetSettings, 40},
                                                      {SettingsAction::kCoeffGamma, 16},
                                                      {SettingsAction::kCoeffNeutron, 17},
                                                      {SettingsAction::kMeasThreshold, 18},
                                                      {SettingsAction::kIsotopeLibrary, 19}};
    // Neither list holds all 17 actions. The 13 advanced lines and the 6 simple ones for a gamma
    // and neutron instrument do so together, with Sound & Vibro and Power in both.
    std::vector<SettingsMenuItem> all = SettingsMenuItems(false, state::kKindGamma);
    const std::vector<SettingsMenuItem> simple = SettingsMenuItems(true, state::kKindGammaNeutron);
    all.insert(all.end(), simple.begin(), simple.end());
    for (const auto& [action, screen] : screens) {
        // Without the flag an action missing from both lists would pass, since nothing would be
        // compared.
        bool found = false;
        for (const SettingsMenuItem& item : all) {
            if (item.action == action) {
                found = true;
                EXPECT_EQ(item.screen, screen);
            }
        }
        EXPECT_TRUE(found) << static_cast<int>(action);
    }
    for (const SettingsMenuItem& item : simple) {
        // Screens 16 to 18 must have the flag; 15, 19 and 20 in the same list must not.
        const bool instrumentValue = item.screen >= 16 && item.screen <= 18;
        EXPECT_EQ(item.needsInstrument, instrumentValue) << item.textId;
    }
}

TEST(SettingsMenuTest, LineIsFoundByItsTextInTheLanguage) {
    // Texts of a language, by id.
    const auto polish = [](int id) -> std::u16string {
        // Ids other than these two get a filler, for example 40179 % 26 = 9 gives "?j"; its
        // question mark keeps it apart from the lines searched for.
        switch (id) {
            case 40184:
                return u"J\u0119zyki";
            case 40181:
                return u"Zasilanie";
            default:
                return u"?" + std::u16string(1, static_cast<char16_t>(u'a' + id % 26));
        }
    };
    const std::vector<SettingsMenuItem> items = SettingsMenuItems(false, state::kKindGamma);
    const auto languages = FindSettingsMenuItem(items, u"J\u0119zyki", polish);
    // Ends the test here on a miss, as the next line dereferences the result.
    ASSERT_TRUE(languages);
    EXPECT_EQ(languages->action, SettingsAction::kLanguages);
    EXPECT_EQ(FindSettingsMenuItem(items, u"Zasilanie", polish)->screen, 20);
    EXPECT_FALSE(FindSettingsMenuItem(items, u"", polish));
    // The English word finds nothing, because 40184 reads differently in this language.
    EXPECT_FALSE(FindSettingsMenuItem(items, u"Languages", polish));
}

}  // namespace

}  // namespace qarn::frame
