/*
 * Paints two screens that only show something, the battery levels and the program's title with
 * version and instrument name, and registers them under their screen numbers. Painting goes in a
 * fixed order: controls are described, then built, and only then can the power screen find them by
 * id to fill in its levels. A battery reading is first turned into a display, a bar value with a
 * text or text id, which one function puts on the screen for both batteries. Neither screen has a
 * poll step, so the levels are those read at painting.
 */
#include "app/info_screens.h"

#include <QProgressBar>

#include "app/connection.h"
#include "app/power_status.h"
#include "app/screen_controls.h"
#include "app/screens.h"
#include "app/start_request.h"
#include "link/commands.h"
#include "link/instrument_link.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu_model.h"
#include "platform/gui/ui_thread.h"
#include "state/program_state.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::app {

namespace {

constexpr int kTextInstrumentPower = 40200;
constexpr int kTextHandheldPower = 40201;
constexpr int kTextAbout = 40204;
constexpr int kRetryBatteryMs = 3000;
constexpr int kInstrumentPowerLabel = 60550;
constexpr int kHandheldPowerLabel = 60553;

// The instrument's level: one more read after a pause when the first fails.
std::optional<int> ReadInstrumentBattery() {
    // The link is tested first because the commands below are built from it. Without an instrument
    // the answer is immediate, with no pause.
    if (!Link() || state::Program().instrumentKind == state::kKindNone)
        return std::nullopt;
    link::InstrumentCommands commands(Link()->exchange, state::Program());
    std::optional<int> level = commands.ReadBattery();
    // One retry only: if both reads fail, the result stays empty after a pause of 3000 ms between
    // them.
    if (!level) {
        commands.Wait(kRetryBatteryMs);
        level = commands.ReadBattery();
    }
    return level;
}

// Text id 0 means that the display brings its own text. A bar that is not found is skipped.
void ShowPower(int barId, int textId, const PowerDisplay& display) {
    if (auto* bar = qobject_cast<QProgressBar*>(kit::ControlById(barId)))
        bar->setValue(display.bar);
    kit::SetTextIfChanged(kit::ControlById(textId), display.textId
                                                        ? Text(display.textId)
                                                        : QString::fromStdU16String(display.text));
}

bool PaintPower() {
    platform::ShowWaitCursor();
    // Read before any control is described; a failed first read can hold this up for seconds,
    // hence the wait cursor around it.
    const std::optional<int> instrument = ReadInstrumentBattery();
    const PowerStatus handheld = ReadHandheldPower();
    platform::RestoreCursor();

    AddLabel(kInstrumentPowerLabel, Text(kTextInstrumentPower));
    AddField(kInstrumentPowerBar, 'g').extra = 100;
    AddLabel(kInstrumentPowerText, {});
    AddLabel(kHandheldPowerLabel, Text(kTextHandheldPower));
    AddField(kHandheldPowerBar, 'g').extra = 100;
    AddLabel(kHandheldPowerText, {});
    const bool built = BuildScreenControls();
    // Whether an instrument is connected is passed separately, because an empty level can mean
    // either no instrument or two failed reads.
    ShowPower(
        kInstrumentPowerBar, kInstrumentPowerText,
        InstrumentPowerDisplay(state::Program().instrumentKind != state::kKindNone, instrument));
    ShowPower(kHandheldPowerBar, kHandheldPowerText, HandheldPowerDisplay(handheld));
    return built;
}

bool PaintAbout() {
    const QString title = TitleOverride().isEmpty() ? DefaultTitle() : TitleOverride();
    const QString text = kit::FormatText(
        Text(kTextAbout), {title, QString::fromStdString(ProgramVersion()),
                           QString::fromStdU16String(state::Program().settings.deviceName)});
    // A reference to the stored description, so font and position must be set before the controls
    // are built from it.
    kit::ControlDescription& label = AddLabel(kAboutLabel, text, 'c');
    label.font = kit::SharedFont(kit::kFont16Bold);
    label.left = 0;
    label.right = platform::kScreenWidth;
    label.top = label.bottom = 60;
    return BuildScreenControls();
}

// Takes only the first soft key's command; false for other messages says that they were not
// handled here.
bool OkGoesBack(const platform::Message& message) {
    if (message.kind != platform::MessageKind::Command || message.id != platform::kFirstKeyCommand)
        return false;
    GoBack();
    return true;
}

}  // namespace

void RegisterInfoScreens() {
    RegisterScreen(kScreenPower,
                   {.paint = PaintPower, .handle = OkGoesBack, .poll = nullptr, .modeMenu = false});
    RegisterScreen(kScreenAbout,
                   {.paint = PaintAbout, .handle = OkGoesBack, .poll = nullptr, .modeMenu = false});
}

}  // namespace qarn::app
