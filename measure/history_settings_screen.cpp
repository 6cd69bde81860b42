// History settings (34): the instrument's record interval and its clock,
// which keeps local wall-clock time and is set from the computer's.

#include <chrono>

#include "link/commands.h"
#include "measure/history_screens.h"
#include "measure/measure_log.h"
#include "platform/clock/clock.h"
#include "platform/gui/ui_thread.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::measure {

namespace {

using frame::Services;

constexpr int kTextInterval = 40252;
constexpr int kTextClock = 40253;
constexpr int kTextSetTime = 40254;
constexpr int kTextDeleteHistory = 40255;
constexpr int kTextSetTimeQuestion = 40256;
constexpr int kTextEnableHistory = 40354;

// Both limits are themselves accepted: Submit refuses 9 and 3601 but takes 10 and 3600.
constexpr int kShortestInterval = 10;  // minutes
constexpr int kLongestInterval = 3600;

// Both values are read from the instrument before a control is added, so a failed read returns
// false with nothing laid out. Nothing shown here comes from the stored settings.
bool Paint(Services& services) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands)
        return false;
    platform::ShowWaitCursor();
    const std::optional<uint32_t> interval = commands->ReadHistoryTime();
    // The clock is asked for only once the interval has come, so an empty clock beside a valid
    // interval means that the clock read failed. The log line below relies on this to name the
    // missing value.
    const std::optional<int64_t> clock =
        interval ? commands->ReadEnterTime() : std::optional<int64_t>();
    platform::RestoreCursor();
    if (!interval || !clock) {
        qCInfo(lcMeasure, "history settings: the instrument gave no %s",
               interval ? "clock" : "record interval");
        return false;
    }
    // The instrument's own value replaces the stored one, so the setting follows the instrument
    // even if the user then cancels.
    services.Settings().historyInterval = *interval;

    kit::ScreenControls& controls = services.Controls();
    controls.AddField(kHistoryEnabledBox, 'c', services.Text(kTextEnableHistory));
    controls.AddLabel(0, services.Text(kTextInterval));
    controls.AddField(kHistoryIntervalEdit, 'e', QString::number(*interval));
    controls.AddLabel(0, services.Text(kTextClock));
    controls.AddLabel(kHistoryClockLabel, HistoryClockText(*clock, QLocale::system()));
    controls.AddField(kHistorySetTimeButton, 'b', services.Text(kTextSetTime));
    controls.AddField(kHistoryDeleteButton, 'b', services.Text(kTextDeleteHistory));
    const bool built = services.BuildControls();
    // The history is always on: the box only says so.
    controls.SetChecked(kHistoryEnabledBox, true);
    if (QWidget* box = controls.ById(kHistoryEnabledBox))
        box->setEnabled(false);
    return built;
}

// Entering the screen again runs Paint, which reads the interval and the clock anew. If that fails
// there is nothing to show, and the screen before is returned to.
void Repaint(Services& services) {
    if (!services.Screens().Enter(frame::kScreenHistorySettings))
        services.Screens().GoBack();
}

// A refused interval keeps the screen, and the setting, as they were.
void Submit(Services& services) {
    bool isNumber = false;
    const int minutes =
        services.Controls().TextOf(kHistoryIntervalEdit).trimmed().toInt(&isNumber, 10);
    // Empty text or "10 min" fails the conversion, while " 10 " passes because it is trimmed. The
    // range also keeps the later cast to unsigned from seeing a negative number.
    if (!isNumber || minutes < kShortestInterval || minutes > kLongestInterval)
        return;
    // The instrument must accept the interval before the settings are changed and saved, so the
    // two don't drift apart when the command fails.
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands || !commands->SetHistoryTime(static_cast<uint32_t>(minutes)))
        return;
    state::Settings& settings = services.Settings();
    settings.historyInterval = static_cast<uint32_t>(minutes);
    settings.history = services.Controls().IsChecked(kHistoryEnabledBox) ? 1 : 0;
    services.SaveSettings();
    services.Screens().GoBack();
}

void SetClock(Services& services) {
    if (!AskedYes(services, kTextSetTimeQuestion))
        return;
    // The time is taken after the question is answered, so that the seconds spent in the dialog
    // don't make the instrument's clock late.
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::TheClock().Now());
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands || !commands->SetEnterTime(link::LocalSecondsSince1999(now)))
        ShowCommandFailed(services);
    // Done after a failure too, so the label shows the clock the instrument really has.
    Repaint(services);
}

void DeleteHistory(Services& services) {
    // The order matters: nothing is sent before a Yes, and the screen is read again only after a
    // successful deletion.
    if (AskedYes(services, kTextDeleteHistoryQuestion) && DeleteInstrumentHistory(services))
        Repaint(services);
}

// The OK key counts as handled even when Submit refuses the input, which leaves the user on the
// screen to correct it.
bool Handle(Services& services, const platform::Message& message) {
    if (message.kind != platform::MessageKind::Command)
        return false;
    switch (message.id) {
        case platform::kFirstKeyCommand:
            Submit(services);
            return true;
        case platform::kSecondKeyCommand:
            services.Screens().GoBack();
            return true;
        case kHistorySetTimeButton:
            SetClock(services);
            return true;
        case kHistoryDeleteButton:
            DeleteHistory(services);
            return true;
        default:
            return false;
    }
}

}  // namespace

frame::ScreenDefinition HistorySettingsScreen() {
    return {.number = frame::kScreenHistorySettings,
            .name = "history settings",
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = Handle};
}

}  // namespace qarn::measure
