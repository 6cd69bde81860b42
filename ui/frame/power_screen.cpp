// Power (20): the instrument's and the handheld's battery.

#include <QProgressBar>

#include "link/commands.h"
#include "platform/gui/ui_thread.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/power_status.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::frame {

namespace {

constexpr int kTextInstrumentPower = 40200;
constexpr int kTextHandheldPower = 40201;
constexpr int kRetryBatteryMs = 3000;

// The instrument's level: one more read after a pause when the first fails.
std::optional<int> ReadInstrumentBattery(Services& services) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands || !services.Connected())
        return std::nullopt;
    std::optional<int> level = commands->ReadBattery();
    if (!level) {
        // This runs inside Paint, so a failed first read holds the screen back for the pause and
        // the second read. If that fails too, the empty level is shown as unknown.
        commands->Wait(kRetryBatteryMs);
        level = commands->ReadBattery();
    }
    return level;
}

// A charging battery at 57 sets the bar to 57 and the label to the charging text, because a
// nonzero textId wins over the literal text. A control that is no progress bar leaves only the bar
// untouched.
void ShowPower(Services& services, int barId, int textId, const PowerDisplay& display) {
    if (auto* bar = qobject_cast<QProgressBar*>(services.Controls().ById(barId)))
        bar->setValue(display.bar);
    kit::SetTextIfChanged(
        services.Controls().ById(textId),
        display.textId ? services.Text(display.textId) : QString::fromStdU16String(display.text));
}

bool Paint(Services& services) {
    platform::ShowWaitCursor();
    // Both levels are read before any control is created, under the wait cursor, since the
    // instrument may need its retry.
    const std::optional<int> instrument = ReadInstrumentBattery(services);
    const PowerStatus handheld = ReadHandheldPower();
    platform::RestoreCursor();

    kit::ScreenControls& controls = services.Controls();
    controls.AddLabel(kInstrumentPowerLabel, services.Text(kTextInstrumentPower));
    controls.AddField(kInstrumentPowerBar, 'g').extra = 100;
    // Starts empty; ShowPower fills it once BuildControls has run.
    controls.AddLabel(kInstrumentPowerText, {});
    controls.AddLabel(kHandheldPowerLabel, services.Text(kTextHandheldPower));
    controls.AddField(kHandheldPowerBar, 'g').extra = 100;
    controls.AddLabel(kHandheldPowerText, {});
    const bool built = services.BuildControls();
    // The connection is asked for again here, so a link lost during the read shows as unknown even
    // if a level came back.
    ShowPower(services, kInstrumentPowerBar, kInstrumentPowerText,
              InstrumentPowerDisplay(services.Connected(), instrument));
    ShowPower(services, kHandheldPowerBar, kHandheldPowerText, HandheldPowerDisplay(handheld));
    return built;
}

}  // namespace

ScreenDefinition PowerScreen() {
    return {.number = kScreenPower,
            .name = "power",
            .handler = ScreenHandler::kOkOnly,
            .menu = kit::OkOnlyKeys,
            .paint = Paint};
}

}  // namespace qarn::frame
