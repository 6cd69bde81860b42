// Saving the current spectrum under a name (28), reached by the view's
// "Save spectrum".

#include "platform/shell/shell_api.h"
#include "spectrum/spectrum_folder.h"
#include "spectrum/spectrum_screens.h"
#include "spectrum/spectrum_store.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/strings.h"

namespace qarn::spectrum {

namespace {

using frame::Services;

constexpr int kTextEnterName = 40235;
constexpr int kTextNameError = 40236;
constexpr int kTextOverwrite = 40237;
constexpr int kTextWarningCaption = 40112;
constexpr int kTextErrorCaption = 40117;
constexpr int kTextNotSaved = 40450;
constexpr int kTextAlsoSaveN42 = 40451;
constexpr int kTextN42NotWritten = 40453;

// The controls are described first and then built together; the check mark and the focus are set
// after that. The build result is kept aside so that these steps cannot change what is returned.
bool Paint(Services& services) {
    kit::ScreenControls& controls = services.Controls();
    controls.AddLabel(kSpectrumNameLabel, services.Text(kTextEnterName));
    controls.AddField(kSpectrumNameEdit, 'e');
    controls.AddField(kAlsoSaveN42Box, 'c', services.Text(kTextAlsoSaveN42));
    const bool built = services.BuildControls();
    controls.SetChecked(kAlsoSaveN42Box, services.Settings().alsoSaveN42 != 0);
    if (QWidget* edit = controls.ById(kSpectrumNameEdit)) {
        edit->setFocus();
    }
    return built;
}

void ShowError(Services& services, const QString& text) {
    services.MessageBox(text, services.Text(kTextErrorCaption), QARN_MB_OK | QARN_MB_ICONERROR);
}

// Runs when the user confirms the name. Each early return skips GoBack, so the user stays on this
// screen and can try another name.
void Save(Services& services, SpectrumState& spectrum) {
    kit::ScreenControls& controls = services.Controls();
    const std::u16string name = controls.TextOf(kSpectrumNameEdit).toStdU16String();
    if (!IsUsableSpectrumName(name)) {
        ShowError(services, services.Text(kTextNameError));
        return;
    }
    state::Settings& settings = services.Settings();
    const uint32_t alsoN42 = controls.IsChecked(kAlsoSaveN42Box) ? 1 : 0;
    // The box's choice is stored before the overwrite question, so it is remembered even when the
    // user then declines to save. Settings are written only when the choice changed.
    if (alsoN42 != settings.alsoSaveN42) {
        settings.alsoSaveN42 = alsoN42;
        services.SaveSettings();
    }
    // The question comes up only when saving would replace something, since && stops at a false
    // left side. Any answer other than yes, including a closed box, leaves the existing file
    // alone.
    if (SavingReplaces(services, name) &&
        services.MessageBox(services.Text(kTextOverwrite), services.Text(kTextWarningCaption),
                            QARN_MB_YESNO | QARN_MB_ICONWARNING) != QARN_ID_YES) {
        return;
    }
    const SaveOutcome outcome = SaveCurrentSpectrum(services, spectrum, name);
    if (!outcome.saved) {
        // The spectrum stays in memory; another name or a folder put right may do.
        ShowError(services, kit::FormatText(services.Text(kTextNotSaved),
                                            {QString::fromStdString(outcome.error)}));
        return;
    }
    // The spectrum itself is saved by now, so a failed N42 file is reported without a return and
    // the screen still closes.
    if (!outcome.n42Error.empty()) {
        ShowError(services, kit::FormatText(services.Text(kTextN42NotWritten),
                                            {QString::fromStdString(outcome.n42Error)}));
    }
    services.Screens().GoBack();
}

}  // namespace

// The first handler saves and the second goes back without saving, matching the OK and Cancel
// keys. The lambda shares ownership of the state, which therefore outlives the caller's own
// pointer.
frame::ScreenDefinition SpectrumNameScreen(std::shared_ptr<SpectrumState> spectrum) {
    return {
        .number = frame::kScreenSpectrumName,
        .name = "enter spectrum name",
        .keepsTitleOverride = true,
        .menu = kit::OkCancelKeys,
        .paint = Paint,
        .handle = frame::SoftKeys([spectrum](Services& s) { Save(s, *spectrum); }, frame::GoBack)};
}

}  // namespace qarn::spectrum
