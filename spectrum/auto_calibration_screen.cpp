// Automatic calibration (37, "Auto calibration" in the settings menu): a new
// accumulation for it, or a spectrum already there: the one the instrument
// holds or a stored one.

#include <QListWidget>

#include "platform/gui/main_window.h"
#include "spectrum/auto_calibration_run.h"
#include "spectrum/spectrum_state.h"
#include "spectrum/spectrum_store.h"
#include "spectrum/view_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/menu_bar.h"

namespace qarn::spectrum {

namespace {

constexpr int kStartAccumulation = 60370;
constexpr int kFromSavedSpectrum = 60371;
constexpr int kSpectrumNameLabel = 60372;
constexpr int kSpectrumList = 60373;

constexpr int kTextStartAccumulation = 40278;
constexpr int kTextFromSavedSpectrum = 40279;
constexpr int kTextSpectrumName = 40280;

// Looks the list up anew on each call, so no pointer to the widget is kept between messages. The
// result is null when the control is missing or is no QListWidget, and the callers test for that.
QListWidget* SpectrumList(frame::Services& services) {
    return qobject_cast<QListWidget*>(services.Controls().ById(kSpectrumList));
}

bool Paint(frame::Services& services) {
    kit::ScreenControls& controls = services.Controls();
    controls.AddField(kStartAccumulation, 'r', services.Text(kTextStartAccumulation));
    controls.AddField(kFromSavedSpectrum, 'r', services.Text(kTextFromSavedSpectrum));
    controls.AddLabel(kSpectrumNameLabel, services.Text(kTextSpectrumName));
    // The position has to be filled in through this reference before BuildControls runs, since the
    // widgets are made from these descriptions. The widget itself can be fetched only afterwards.
    kit::ControlDescription& list = controls.AddField(kSpectrumList, 'l');
    list.right = platform::kScreenWidth;
    list.top = 90;
    list.bottom = platform::kClientHeight - 4;
    const bool built = services.BuildControls();
    QListWidget* box = SpectrumList(services);
    if (!box)
        return false;
    box->addItems(ListSpectrumFiles(services));
    // The list starts closed to match the choice checked below; Choose opens it once a saved
    // spectrum is wanted.
    box->setEnabled(false);
    controls.SetChecked(kStartAccumulation, true);
    return built;
}

// "From saved spectrum" opens the list with its first entry; the other
// choice closes it again.
void Choose(frame::Services& services, bool fromSaved) {
    QListWidget* box = SpectrumList(services);
    if (!box)
        return;
    box->setEnabled(fromSaved);
    if (!fromSaved)
        return;
    box->setFocus();
    if (box->count() > 0)
        box->setCurrentRow(0);
}

// What OK does. Starting an accumulation returns without GoBack, because that path opens the count
// screen itself; when it reports that nothing happened, this screen simply stays.
void Accept(frame::Services& services, SpectrumState& spectrum) {
    if (services.Controls().IsChecked(kStartAccumulation)) {
        StartCalibrationAccumulation(services);
        return;
    }
    QListWidget* box = SpectrumList(services);
    const int line = kit::SelectedListLine(box);
    // With no line selected, OK does nothing and the screen stays open.
    if (line < 0)
        return;
    const QString entry = box->item(line)->text();
    // The instrument's own spectrum is told by its text, not by its row. Without a connection the
    // same text would be taken as the name of a stored spectrum.
    if (services.Connected() && entry == services.Text(kTextCurrentSpectrum))
        CalibrateFromInstrumentSpectrum(services, spectrum);
    else
        CalibrateFromStoredSpectrum(services, spectrum, entry.toStdU16String());
    // Both spectrum paths come back here when they end, whatever the outcome, and the screen then
    // closes.
    services.Screens().GoBack();
}

}  // namespace

frame::ScreenDefinition AutoCalibrationScreen(std::shared_ptr<SpectrumState> spectrum) {
    // The lambda holds its own shared pointer, so the spectrum state lives at least as long as the
    // handler does.
    const frame::HandleFunction keys = frame::SoftKeys(
        [spectrum](frame::Services& services) { Accept(services, *spectrum); }, frame::GoBack);
    return {.number = frame::kScreenAutoCalibration,
            .name = "automatic calibration",
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = [keys](frame::Services& services, const platform::Message& message) {
                // Only clicks on the two choices are taken here; other messages go on to the soft
                // keys, where OK leads to Accept.
                if (message.kind == platform::MessageKind::Command &&
                    message.notification == platform::kNotifyClicked &&
                    (message.id == kStartAccumulation || message.id == kFromSavedSpectrum)) {
                    Choose(services, message.id == kFromSavedSpectrum);
                    return true;
                }
                return keys(services, message);
            }};
}

}  // namespace qarn::spectrum
