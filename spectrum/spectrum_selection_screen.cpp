// The spectrum selection (27): a stored spectrum, or the one the instrument
// holds, for the spectrum view.

#include <QListWidget>

#include "link/commands.h"
#include "platform/gui/main_window.h"
#include "platform/shell/shell_api.h"
#include "spectrum/measurement_date.h"
#include "spectrum/readout.h"
#include "spectrum/spectrum_screens.h"
#include "spectrum/spectrum_store.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {

namespace {

using frame::Services;

constexpr int kTextSelectSpectrum = 40218;
constexpr int kTextReadError = 40220;
constexpr int kTextErrorCaption = 40117;
constexpr int kListTop = 25;

// Null when the control has not been built or is not a list widget; Paint tests for that before it
// fills the list.
QListWidget* SpectrumList(Services& services) {
    return qobject_cast<QListWidget*>(services.Controls().ById(kSpectrumList));
}

bool Paint(Services& services) {
    kit::ScreenControls& controls = services.Controls();
    kit::ControlDescription& title =
        controls.AddLabel(kSpectrumListTitle, services.Text(kTextSelectSpectrum), 'c');
    title.font = kit::SharedFont(kit::kFont18Bold);
    title.right = platform::kScreenWidth;
    title.bottom = kListTop - 2;
    kit::ControlDescription& list = controls.AddField(kSpectrumList, 'l');
    list.left = 0;
    list.right = platform::kScreenWidth;
    list.top = kListTop;
    list.bottom = platform::kClientHeight;
    // The result is kept rather than acted on at once: as long as the list widget exists it is
    // filled and focused, and the caller still learns how the build went.
    const bool built = services.BuildControls();
    QListWidget* box = SpectrumList(services);
    if (!box) {
        return false;
    }
    box->addItems(ListSpectrumFiles(services));
    if (box->count() > 0) {
        // A preselected first row lets the select key work at once. While an instrument is
        // connected that row is the current spectrum.
        box->setCurrentRow(0);
    }
    box->setFocus();
    return built;
}

// The instrument's own spectrum, read while it accumulates and then held.
void ReadInstrumentSpectrum(Services& services, SpectrumState& spectrum) {
    // With no file name the spectrum view titles itself with the record's date text, which is set
    // further down.
    spectrum.fileName.clear();
    SpectrumView& view = spectrum.view;
    view.markerX = 0;
    view.firstChannel = 0;
    view.keyRepeat = 0;
    view.channelLabels = false;
    view.logScale = false;
    view.lastChannel = kInstrumentChannels - 1;
    spectrum.readoutCompression = 8;
    spectrum.record = SpectrumRecord{};

    std::optional<link::InstrumentCommands> commands = services.Commands();
    state::ProgramState& program = services.Program();
    // The steps run in this order because the instrument gives its spectrum only while it
    // accumulates, and the first one that fails skips the rest. After the message the selection
    // stays open and the instrument mode is left alone here.
    if (!commands || !commands->ContinueAccumulation() ||
        !ReadFullSpectrum(*commands, spectrum.record)) {
        services.ModalMessageBox(services.Text(kTextReadError), services.Text(kTextErrorCaption),
                                 QARN_MB_OK | QARN_MB_ICONERROR);
        return;
    }
    // The spectrum is already in the record at this point, so the outcome of this step does not
    // decide whether it is shown.
    commands->SetSearchMode();
    PostProcessFullSpectrum(spectrum, services.Instrument());
    // Set before the view is opened, because its painting reads the mode: a held spectrum is not
    // polled.
    program.instrumentMode = state::kModeSpectrumHeld;
    program.accumulationGoal = state::kGoalInstrumentSpectrum;
    // The readout's accumulation time stands; the rate at the start is not known.
    spectrum.record.countRate = -1;
    spectrum.record.dateText = MeasurementDateTextNow();
    spectrum.record.lastStatistic = 99;
    services.Screens().Open(frame::kScreenAccumulation);
}

void Select(Services& services, SpectrumState& spectrum) {
    QListWidget* box = SpectrumList(services);
    const int line = kit::SelectedListLine(box);
    // No row selected, as in an empty list: the key does nothing.
    if (line < 0) {
        return;
    }
    const QString entry = box->item(line)->text();
    // The instrument's entry is told from the files only by its text, so this must stay the same
    // text number that ListSpectrumFiles puts first.
    if (entry == services.Text(kTextCurrentSpectrum)) {
        ReadInstrumentSpectrum(services, spectrum);
        return;
    }
    spectrum.fileName = entry.toStdU16String();
    if (!OpenStoredSpectrum(services, spectrum, spectrum.fileName)) {
        return;
    }
    // The window's end is inclusive: a record of 512 channels ends at 511.
    spectrum.view.lastChannel = spectrum.record.channelCount - 1;
    services.Program().instrumentMode = state::kModeStoredSpectrum;
    services.Screens().Open(frame::kScreenAccumulation);
}

// Leaving without a choice puts the program back into search mode before the previous screen
// returns.
void Cancel(Services& services) {
    services.Program().instrumentMode = state::kModeSearch;
    services.Screens().GoBack();
}

}  // namespace

frame::ScreenDefinition SpectrumSelectionScreen(std::shared_ptr<SpectrumState> spectrum) {
    return {.number = frame::kScreenSelectSpectrum,
            .name = "select spectrum",
            .keepsTitleOverride = true,
            .menu = kit::SelectBackKeys,
            .paint = Paint,
            .handle = frame::SoftKeys([spectrum](Services& s) { Select(s, *spectrum); }, Cancel)};
}

}  // namespace qarn::spectrum
