// Identify settings (42): the library choice, the background and scaling
// switches, the auto-calibration values, the search and width settings of
// the instrument's settings record and the values only the setup holds. OK
// writes the setup, then the settings image to the instrument.

#include <QLabel>
#include <QListWidget>
#include <algorithm>

#include "link/settings_image.h"
#include "platform/gui/main_window.h"
#include "platform/text/text8.h"
#include "spectrum/identification.h"
#include "spectrum/identification_screens.h"
#include "spectrum/identification_settings.h"
#include "spectrum/nuclide_library_file.h"
#include "spectrum/spectrum_state.h"
#include "state/settings_file.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"

namespace qarn::spectrum {

namespace {

// Controls, top to bottom; a field's label has the number before it.
enum Control : int {
    // The numbers run on from here without gaps, and code below finds a label as its field's
    // number minus 1. Insert a label and its field as a pair. The three check boxes carry their
    // own text and have no label number.
    kLibraryLabel = 60600,
    kLibrary,
    kAddBackground,
    kScaleSpectrum,
    kAutoTimeLabel,
    kAutoTime,
    kAutoMin1Label,
    kAutoMin1,
    kAutoMax1Label,
    kAutoMax1,
    kAutoEnergy1Label,
    kAutoEnergy1,
    kAutoMin2Label,
    kAutoMin2,
    kAutoMax2Label,
    kAutoMax2,
    kAutoEnergy2Label,
    kAutoEnergy2,
    kFwhmScaleLabel,
    kFwhmScale,
    kSensitivityLabel,
    kSensitivity,
    kResolutionLabel,
    kResolution,
    kEnergyVariationLabel,
    kEnergyVariation,
    kDistanceLabel,
    kDistance,
    kAccuracyLabel,
    kAccuracy,
    kAbsorberSizeLabel,
    kAbsorberSize,
    kAbsorberTypeLabel,
    kAbsorberType,
    kMatrixSizeLabel,
    kMatrixSize,
    kMatrixTypeLabel,
    kMatrixType,
    kAbsorberUnclear,
    kFwhm1Label,
    kFwhm1,
    kFwhm2Label,
    kFwhm2,
    kFwExp1Label,
    kFwExp1,
    kFwExp2Label,
    kFwExp2,
    kEnergy1Label,
    kEnergy1,
    kEnergy2Label,
    kEnergy2,
};

// An edit, with its label's text id, and the form's text it shows.
struct EditField {
    Control control;
    int textId;
    // A pointer to member lets one table serve both directions: Paint reads the text through it
    // and FormOnScreen writes it.
    QString IdentificationSettingsForm::*text;
};

using Form = IdentificationSettingsForm;
// Paint adds these edits in table order, so the order here must stay that of the Control numbers.
// The values still arrive as plain text; numbers are parsed when the form is stored.
constexpr EditField kAutoFields[] = {
    {kAutoTime, 40316, &Form::autoCalibrationTime},
    {kAutoMin1, 40317, &Form::autoMin1},
    {kAutoMax1, 40318, &Form::autoMax1},
    {kAutoEnergy1, 40319, &Form::autoEnergy1},
    {kAutoMin2, 40320, &Form::autoMin2},
    {kAutoMax2, 40321, &Form::autoMax2},
    {kAutoEnergy2, 40322, &Form::autoEnergy2},
    {kFwhmScale, 40323, &Form::fwhmScale},
    {kSensitivity, 40325, &Form::sensitivity},
    {kResolution, 40326, &Form::resolution},
    {kEnergyVariation, 40327, &Form::energyVariation},
    {kDistance, 40328, &Form::distance},
};
// Kept apart from kAutoFields because the accuracy, absorber and matrix controls stand between the
// two groups.
constexpr EditField kWidthFields[] = {
    {kFwhm1, 40335, &Form::fwhm1},     {kFwhm2, 40336, &Form::fwhm2},
    {kFwExp1, 40337, &Form::fwExp1},   {kFwExp2, 40338, &Form::fwExp2},
    {kEnergy1, 40339, &Form::energy1}, {kEnergy2, 40340, &Form::energy2},
};

constexpr int kTextLibrary = 40307;
constexpr int kTextAddBackground = 40309;
constexpr int kTextScaleSpectrum = 40310;
constexpr int kTextAccuracy = 40329;
constexpr int kTextAbsorberSize = 40330;
constexpr int kTextAbsorberType = 40331;
constexpr int kTextMatrixSize = 40332;
constexpr int kTextMatrixType = 40333;
constexpr int kTextAbsorberUnclear = 40334;

// Gives null when the number belongs to no control or to one that is not a list. Fill, CurrentRow
// and Store each check for that.
QListWidget* List(frame::Services& services, int id) {
    return qobject_cast<QListWidget*>(services.Controls().ById(id));
}

void AddEdit(frame::Services& services, const EditField& field, const Form& form) {
    // The label is added just before its edit, under the number directly below, which Label uses
    // later to join the two.
    services.Controls().AddLabel(field.control - 1, services.Text(field.textId));
    services.Controls().AddField(field.control, 'e', form.*field.text);
}

// A list of one line with the spin control beside it.
void AddList(frame::Services& services, int labelId, int textId, int listId) {
    services.Controls().AddLabel(labelId, services.Text(textId));
    services.Controls().AddField(listId, 'l');
    services.Controls().AddField(0, 'p');
}

void Fill(QListWidget* list, const std::vector<QString>& lines, int selected) {
    if (!list)
        return;
    for (const QString& line : lines)
        list->addItem(line);
    // A position outside the list selects nothing here. This covers -1 as well as a stored
    // material number beyond the names read, for example 12 when there are ten names.
    if (selected >= 0 && selected < list->count())
        list->setCurrentRow(selected);
}

std::vector<QString> Texts(const std::vector<std::u16string>& names) {
    std::vector<QString> texts;
    for (const std::u16string& name : names)
        texts.push_back(QString::fromStdU16String(name));
    return texts;
}

void Label(frame::Services& services, int labelId, int fieldId) {
    // A buddy ties the label to the field it names. If the label is not found, nothing happens.
    if (auto* label = qobject_cast<QLabel*>(services.Controls().ById(labelId)))
        label->setBuddy(services.Controls().ById(fieldId));
}

// Gives -1 for a missing list as well as for one without a current item, matching the form's
// "nothing selected". FormSetupValues then leaves the key out, so an empty material list does not
// write a false number.
int CurrentRow(frame::Services& services, int id) {
    const QListWidget* list = List(services, id);
    return list && list->currentItem() ? list->currentRow() : -1;
}

bool Paint(frame::Services& services) {
    // The setup is read once, before any control is added, so every field shows the same state of
    // it. If it cannot be read, the form still has the record's values.
    const SetupFile setup = IdentificationOf(services).Setup(services.Files());
    const Form form = FormOf(services.Instrument().record, setup.Read());
    kit::ScreenControls& controls = services.Controls();

    // The controls are added in the order of the Control numbers. Lists start empty and check
    // boxes unmarked; their contents follow after BuildControls.
    AddList(services, kLibraryLabel, kTextLibrary, kLibrary);
    controls.AddField(kAddBackground, 'c', services.Text(kTextAddBackground));
    controls.AddField(kScaleSpectrum, 'c', services.Text(kTextScaleSpectrum));
    for (const EditField& field : kAutoFields)
        AddEdit(services, field, form);
    AddList(services, kAccuracyLabel, kTextAccuracy, kAccuracy);
    controls.AddLabel(kAbsorberSizeLabel, services.Text(kTextAbsorberSize));
    controls.AddField(kAbsorberSize, 'e', form.absorberSize);
    AddList(services, kAbsorberTypeLabel, kTextAbsorberType, kAbsorberType);
    controls.AddLabel(kMatrixSizeLabel, services.Text(kTextMatrixSize));
    controls.AddField(kMatrixSize, 'e', form.matrixSize);
    AddList(services, kMatrixTypeLabel, kTextMatrixType, kMatrixType);
    controls.AddField(kAbsorberUnclear, 'c', services.Text(kTextAbsorberUnclear));
    for (const EditField& field : kWidthFields)
        AddEdit(services, field, form);
    // The result is held until the end. Filling and labelling go on in either case and pass over
    // lists and labels that are not found.
    const bool built = services.BuildControls();

    const std::vector<std::u16string> libraries = ListLibraries(services.Files().libraryFolder);
    // The library is found by its name among those in the folder. If the stored name is not there,
    // no row is selected, and Store keeps the stored name while no item is current.
    const auto chosen = std::find(libraries.begin(), libraries.end(), services.Settings().library);
    Fill(List(services, kLibrary), Texts(libraries),
         chosen == libraries.end() ? -1 : static_cast<int>(chosen - libraries.begin()));
    // Rows follow kProposedAccuracies, so a row number is an index into that array: row 2 is 10
    // percent. Sorting the list would break both FormOf and FormSetupValues.
    std::vector<QString> accuracies;
    for (int percent : kProposedAccuracies)
        accuracies.push_back(QString::number(percent));
    Fill(List(services, kAccuracy), accuracies, form.accuracy);
    // Read once for both lists, as a failing read can wait between attempts. The row is the
    // material number that gets stored, so the names must be neither sorted nor filtered.
    const std::vector<QString> materials =
        Texts(MaterialNames(services.Files().dataPool, link::Pause));
    Fill(List(services, kAbsorberType), materials, form.absorberType);
    Fill(List(services, kMatrixType), materials, form.matrixType);
    // Each field is named by its label, for assistive technology too.
    for (const EditField& field : kAutoFields)
        Label(services, field.control - 1, field.control);
    for (const EditField& field : kWidthFields)
        Label(services, field.control - 1, field.control);
    // Works for these four lists because each one's label has the number directly before it.
    for (int list : {kLibrary, kAccuracy, kAbsorberType, kMatrixType})
        Label(services, list - 1, list);
    Label(services, kAbsorberSizeLabel, kAbsorberSize);
    Label(services, kMatrixSizeLabel, kMatrixSize);
    // The check marks come from the form only now, since AddField was given just the text of each
    // box.
    controls.SetChecked(kAddBackground, form.addBackground);
    controls.SetChecked(kScaleSpectrum, form.scaleSpectrum);
    controls.SetChecked(kAbsorberUnclear, form.absorberUnclear);
    return built;
}

// The reverse of Paint: gathers the controls into a form without checking or converting anything.
// A field added to Paint must be read here too, or storing would use its default value.
Form FormOnScreen(frame::Services& services) {
    kit::ScreenControls& controls = services.Controls();
    Form form;
    for (const EditField& field : kAutoFields)
        form.*field.text = controls.TextOf(field.control);
    for (const EditField& field : kWidthFields)
        form.*field.text = controls.TextOf(field.control);
    form.addBackground = controls.IsChecked(kAddBackground);
    form.scaleSpectrum = controls.IsChecked(kScaleSpectrum);
    form.accuracy = CurrentRow(services, kAccuracy);
    form.absorberSize = controls.TextOf(kAbsorberSize);
    form.absorberType = CurrentRow(services, kAbsorberType);
    form.matrixSize = controls.TextOf(kMatrixSize);
    form.matrixType = CurrentRow(services, kMatrixType);
    form.absorberUnclear = controls.IsChecked(kAbsorberUnclear);
    return form;
}

// Runs from the nearest store to the farthest: record in memory, setup, program settings,
// instrument, backup. Each early return leaves the steps before it in effect.
void Store(frame::Services& services) {
    // Read once, before anything changes. The same form builds the list given to the setup and the
    // list matched to its answer, which keeps their positions equal.
    const Form form = FormOnScreen(services);
    link::InstrumentSettings& instrument = services.Instrument();
    // With no library selected the stored name stays, rather than becoming empty.
    if (const QListWidget* libraries = List(services, kLibrary);
        libraries && libraries->currentItem())
        services.Settings().library = libraries->currentItem()->text().toStdU16String();
    // Must be worked out before TakeRecordFields overwrites the record's old value. The stored
    // number is compared as a yes or no, so any nonzero value counts as on.
    const bool scaleChanged = form.scaleSpectrum != (instrument.record.scaleSpectrum != 0);
    TakeRecordFields(form, instrument.record);

    // A key the setup lacks is neither added nor taken into the settings.
    SetupFile setup = IdentificationOf(services).Setup(services.Files());
    // Without a result the search, temperature and width values in the record stay as they were,
    // while the fields from TakeRecordFields are already taken.
    if (const std::optional<std::vector<bool>> found =
            setup.SetSetupValues(FormSetupValues(form))) {
        const std::vector<std::string> taken = TakeSetupSettings(form, *found, instrument.record);
        const auto tookKey = [&](std::string_view key) {
            return std::find(taken.begin(), taken.end(), key) != taken.end();
        };
        // The spectrum state has a record of its own, so new widths must be copied there as well.
        // Only keys that were really taken are copied, and a program without that state skips the
        // step.
        if (SpectrumState* spectrum = services.Find<SpectrumState>()) {
            if (tookKey("FWHM_FWHM1:"))
                spectrum->record.fwhm1 = instrument.record.fwhm1;
            if (tookKey("FWHM_FWHM2:"))
                spectrum->record.fwhm2 = instrument.record.fwhm2;
        }
    }
    // Stands before the connection check, so the chosen library is saved even when no instrument
    // can be reached.
    services.SaveSettings();

    // The instrument keeps the master copy: without it the screen stays.
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands || !services.Connected())
        return;
    link::SettingsImage image(*commands, services.Files().backupFolder,
                              platform::ToText8(services.Settings().deviceName));
    // The backup and the change of screen come only after a successful write, so the backup does
    // not get ahead of what the instrument was given.
    if (!image.WriteImage(&instrument.record, &instrument.table, instrument.calibration))
        return;
    image.WriteBackup(instrument);
    // A changed scaling switch leads on to the built-in calibration screen; otherwise the user
    // returns to the screen before.
    if (scaleChanged)
        services.Screens().Open(frame::kScreenBuiltInCalibration);
    else
        services.Screens().GoBack();
}

}  // namespace

// OK runs Store and Cancel runs GoBack. Cancelling needs no undoing, because edits live in the
// controls until Store reads them.
frame::ScreenDefinition IdentificationSettingsScreen() {
    return {.number = frame::kScreenIdentifySettings,
            .name = "identification settings",
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = frame::SoftKeys(Store, frame::GoBack)};
}

}  // namespace qarn::spectrum
