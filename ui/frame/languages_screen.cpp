// Languages (33): the language used from the next start.

#include "ui/frame/frame_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"

namespace qarn::frame {

namespace {

constexpr int kTextSelectedLanguage = 40246;
constexpr int kTextEnglish = 40247;
constexpr int kTextRussian = 40248;
constexpr int kTextPolish = 40249;
constexpr int kTextLanguageRestart = 40250;

// Indexed by the value of the language setting: 0 is English, 1 Russian and 2 Polish. Both Paint
// and Store rely on this order, so a new language also needs the limits in those two functions
// raised.
constexpr int kLanguageButtons[] = {kLanguageEnglishButton, kLanguageRussianButton,
                                    kLanguagePolishButton};

bool Paint(Services& services) {
    kit::ScreenControls& controls = services.Controls();
    controls.AddLabel(kLanguageLabel, services.Text(kTextSelectedLanguage));
    controls.AddField(kLanguageEnglishButton, 'r', services.Text(kTextEnglish));
    controls.AddField(kLanguageRussianButton, 'r', services.Text(kTextRussian));
    controls.AddField(kLanguagePolishButton, 'r', services.Text(kTextPolish));
    controls.AddLabel(kLanguageNote, services.Text(kTextLanguageRestart), 'c');
    const bool built = services.BuildControls();
    const uint8_t language = services.Settings().language;
    // Checked only after BuildControls has run. A stored value above 2 would index past the array,
    // so it shows as English: 7 checks button 0. The setting itself keeps its old value until OK
    // is pressed.
    controls.SetChecked(kLanguageButtons[language <= 2 ? language : 0], true);
    return built;
}

// Runs on OK. If no button is checked, the loop leaves the setting as it was, but the settings are
// still saved and the screen still closes.
void Store(Services& services) {
    for (uint8_t language = 0; language < 3; ++language)
        if (services.Controls().IsChecked(kLanguageButtons[language]))
            services.Settings().language = language;
    services.SaveSettings();
    services.Screens().GoBack();
}

}  // namespace

ScreenDefinition LanguagesScreen() {
    return {.number = kScreenLanguages,
            .name = "languages",
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = SoftKeys(Store, GoBack)};
}

}  // namespace qarn::frame
