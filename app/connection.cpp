/*
 * Searches for an instrument from the poll timer and shows the outcome in one label. While the
 * program state has no instrumentKind, ConnectionStep goes to the connection screen, runs
 * ConnectionSequence and, unless that opened the selection screen, returns to the first screen. A
 * kind set by the sequence ends the attempts, and BatteryCheck then keeps itself running on its
 * own timer. The link and the notification are plain pointers handed in by their owner, tested for
 * null before they are used.
 */
#include "app/connection.h"

#include "link/commands.h"
#include "link/instrument_link.h"
#include "platform/gui/main_window.h"
#include "platform/gui/notification.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "state/program_state.h"
#include "ui/kit/controls.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::app {

namespace {

constexpr int kTextLooking = 40107;     // "Looking for available instruments..."
constexpr int kTextNotFound = 40110;    // "Instruments are not found!"
constexpr int kTextWarning = 40112;     // "Warning!"
constexpr int kTextFound = 40114;       // "Instrument %s is found..."
constexpr int kTextEmptyList = 40359;   // "The instruments list is empty! ..."
constexpr int kTextPower = 40181;       // "Power"
constexpr int kTextBatteryLow = 40360;  // "<HTML><BODY>...The %s instrument's battery is low!..."

link::InstrumentLink* g_link = nullptr;
platform::UserNotification* g_batteryNotice = nullptr;
ConnectionWatch g_watch;

void SetLabel(const QString& text) {
    kit::SetTextIfChanged(kit::ControlById(kConnectionLabel), text);
}

bool PaintConnection() {
    kit::ControlList& list = kit::CurrentControls();
    kit::ControlDescription& label = kit::NewControl(list, 's', Text(kTextLooking));
    label.id = kConnectionLabel;
    label.align = 'c';
    label.left = 0;
    label.right = platform::kScreenWidth;
    // Room for the longest of its texts (the found and empty-list messages), not just the first.
    label.top = 80;
    label.bottom = 180;
    label.font = kit::SharedFont(kit::kFont18Bold);
    label.textColour = &kit::kNormalText;
    // Without the shared objects the label simply gets no brush.
    label.brush = kit::Shared() ? &kit::Shared()->screenBrush : nullptr;
    return kit::BuildControls(list, ScreenWindow()->Client());
}

// The common end of the failing paths of ConnectionSequence. The battery timer and notice belong
// to a connected instrument, so both go; the cleared kind is what lets the next ConnectionStep try
// again.
void NotFound() {
    if (platform::MainWindow* window = ScreenWindow())
        window->StopTimer(kTimerBattery);
    RemoveBatteryNotification();
    SetPollInterval(kRetryIntervalMs);
    state::Program().instrumentKind = state::kKindNone;
    SetLabel(Text(kTextNotFound));
}

// Connect returns kinds and other outcomes in one int; only these three values count as a
// connected instrument.
bool IsKind(int result) {
    return result == state::kKindGamma || result == state::kKindGammaNeutron ||
           result == state::kKindGm;
}

}  // namespace

void SetInstrumentLink(link::InstrumentLink* link) {
    g_link = link;
}

link::InstrumentLink* Link() {
    return g_link;
}

void SetBatteryNotification(platform::UserNotification* notification) {
    g_batteryNotice = notification;
}

void RemoveBatteryNotification() {
    if (g_batteryNotice && g_batteryNotice->Shown())
        g_batteryNotice->Remove();
}

ConnectionWatch& Watch() {
    return g_watch;
}

void RegisterConnectionScreens() {
    const ScreenHooks hooks{
        .paint = PaintConnection, .handle = nullptr, .poll = ConnectionStep, .modeMenu = true};
    RegisterScreen(kScreenConnectionFirst, hooks);
    RegisterScreen(kScreenConnection, hooks);
    SetTimerHandler(kTimerBattery, BatteryCheck);
}

// Returns 0 for a found instrument as well as for a failure; callers tell the two apart by
// instrumentKind.
int ConnectionSequence() {
    state::ProgramState& program = state::Program();
    program.instrumentMode = state::kModeNone;
    SetLabel(Text(kTextLooking));

    // Every instrument name begins with the model prefix.
    if (program.settings.deviceList.find(u"KV") == std::u16string::npos) {
        // A list without the prefix ends the attempt before the link is used.
        ModalMessageBox(Text(kTextEmptyList), Text(kTextWarning), QARN_MB_OK | QARN_MB_ICONWARNING);
        NotFound();
        return 0;
    }
    if (!g_link) {
        NotFound();
        return 0;
    }
    const int result = g_link->finder.Connect();
    if (result == link::kConnectChoose) {
        // The 1 keeps ConnectionStep from navigating away from the selection screen just opened.
        if (Open(kScreenSelection))
            return 1;
        // Without the selection screen several instruments in range cannot be told apart.
        NotFound();
        return 0;
    }
    if (!IsKind(result)) {
        NotFound();
        return 0;
    }
    state::Settings& settings = program.settings;
    // A name already in the list is not added again, so reconnecting to the same instrument does
    // not make the list grow.
    if (settings.deviceList.find(settings.deviceName) == std::u16string::npos)
        settings.deviceList += settings.deviceName + u"\r\n";
    SetLabel(kit::FormatText(Text(kTextFound), {QString::fromStdU16String(settings.deviceName)}));
    // Must come before BatteryCheck, which asks for the level only when a kind is set.
    program.instrumentKind = result;
    BatteryCheck();
    return 0;
}

PollResult ConnectionStep() {
    state::ProgramState& program = state::Program();
    if (program.instrumentKind != state::kKindNone) {
        g_watch.failures = 0;
        // The status query that picks the measurement screen comes with the
        // measurement screens; until then the connection screen stays.
        return PollResult::kRearm;
    }
    platform::ShowWaitCursor();
    Navigate(kScreenConnection);
    kit::BuildMenuBar(ScreenWindow(), program, kScreenConnection);
    if (ConnectionSequence() == 1) {
        g_watch = {};
        return PollResult::kEntered;
    }
    // Misses count only while answering is set: without it, ten failed attempts in a row still
    // leave 0.
    if (g_watch.answering)
        ++g_watch.failures;
    else
        g_watch.failures = 0;
    Navigate(kScreenConnectionFirst);
    kit::BuildMenuBar(ScreenWindow(), program, kScreenConnectionFirst);
    return PollResult::kRearm;
}

// Stops the timer first and starts it last, so a call made right after connecting also begins a
// full interval of 1800000 ms, or 30 minutes. The timer is started again even when no level could
// be read.
void BatteryCheck() {
    platform::MainWindow* window = ScreenWindow();
    if (window)
        window->StopTimer(kTimerBattery);
    // Taken down before the new reading: a level back at 40 or more leaves no old warning, and a
    // repeated warning replaces the earlier one.
    RemoveBatteryNotification();
    state::ProgramState& program = state::Program();
    if (g_link && program.instrumentKind != state::kKindNone) {
        link::InstrumentCommands commands(g_link->exchange, program);
        const std::optional<int> level = commands.ReadBattery();
        // No level is not a low level: a failed reading gives no warning.
        if (level && BatteryLow(*level) && g_batteryNotice) {
            // The text is HTML: the name goes in as text, whatever it holds.
            const QString name =
                QString::fromStdU16String(program.settings.deviceName).toHtmlEscaped();
            g_batteryNotice->Show(Text(kTextPower), kit::FormatText(Text(kTextBatteryLow), {name}),
                                  kBatteryNoticeSeconds);
        }
    }
    if (window)
        window->StartTimer(kTimerBattery, kBatteryCheckIntervalMs);
}

}  // namespace qarn::app
