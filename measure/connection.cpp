#include "measure/connection.h"

#include "link/commands.h"
#include "link/instrument_link.h"
#include "measure/measure_log.h"
#include "platform/gui/main_window.h"
#include "platform/gui/notification.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::measure {

namespace {

using frame::PollResult;
using frame::Services;

constexpr int kTextLooking = 40107;     // "Looking for available instruments..."
constexpr int kTextNotFound = 40110;    // "Instruments are not found!"
constexpr int kTextWarning = 40112;     // "Warning!"
constexpr int kTextFound = 40114;       // "Instrument %s is found..."
constexpr int kTextEmptyList = 40359;   // "The instruments list is empty! ..."
constexpr int kTextPower = 40181;       // "Power"
constexpr int kTextBatteryLow = 40360;  // "<HTML><BODY>...The %s instrument's battery is low!..."

void SetLabel(Services& services, const QString& text) {
    kit::SetTextIfChanged(services.Controls().ById(kConnectionLabel), text);
}

QString FoundText(Services& services) {
    return kit::FormatText(services.Text(kTextFound),
                           {QString::fromStdU16String(services.Settings().deviceName)});
}

bool Paint(Services& services) {
    // What the label says is true whenever the screen is shown, also on the
    // way back to it while an instrument is connected.
    const QString text = services.Connected() ? FoundText(services) : services.Text(kTextLooking);
    kit::ControlDescription& label = services.Controls().Add('s', text);
    label.id = kConnectionLabel;
    label.align = 'c';
    label.left = 0;
    label.right = platform::kScreenWidth;
    // Room for the longest of its texts (the found and empty-list messages), not just the first.
    label.top = 80;
    label.bottom = 180;
    label.font = kit::SharedFont(kit::kFont18Bold);
    label.textColour = &kit::kNormalText;
    label.brush = kit::Shared() ? &kit::Shared()->screenBrush : nullptr;
    return services.BuildControls();
}

void RemoveBatteryNotice(Services& services) {
    platform::UserNotification* notice = services.Notification();
    if (notice && notice->Shown())
        notice->Remove();
}

void NotFound(Services& services) {
    services.StopTimer(frame::kTimerBattery);
    RemoveBatteryNotice(services);
    services.Screens().SetPollInterval(kRetryIntervalMs);
    services.Program().instrumentKind = state::kKindNone;
    SetLabel(services, services.Text(kTextNotFound));
}

bool IsKind(int result) {
    return result == state::kKindGamma || result == state::kKindGammaNeutron ||
           result == state::kKindGm;
}

}  // namespace

Q_LOGGING_CATEGORY(lcMeasure, "qarn.measure", QtWarningMsg)

int Connection::Sequence(Services& services) {
    state::ProgramState& program = services.Program();
    program.instrumentMode = state::kModeNone;
    SetLabel(services, services.Text(kTextLooking));

    // Every instrument name begins with the model prefix.
    if (program.settings.deviceList.find(u"KV") == std::u16string::npos) {
        qCInfo(lcMeasure, "connection attempt: the instrument list is empty");
        services.ModalMessageBox(services.Text(kTextEmptyList), services.Text(kTextWarning),
                                 QARN_MB_OK | QARN_MB_ICONWARNING);
        NotFound(services);
        return 0;
    }
    link::InstrumentLink* link = services.Link();
    if (!link) {
        qCInfo(lcMeasure, "connection attempt: the program has no instrument link");
        NotFound(services);
        return 0;
    }
    qCInfo(lcMeasure, "connection attempt");
    const int result = link->finder.Connect();
    if (result == link::kConnectChoose) {
        qCInfo(lcMeasure, "connection attempt: several listed instruments in range");
        if (services.Screens().Open(frame::kScreenSelection))
            return 1;
        // Without the selection screen several instruments in range cannot be told apart.
        NotFound(services);
        return 0;
    }
    if (!IsKind(result)) {
        qCInfo(lcMeasure, "connection attempt failed: %s",
               result == link::kConnectNotFound ? "no listed instrument in range"
                                                : "no connection or no identity");
        NotFound(services);
        return 0;
    }
    state::Settings& settings = program.settings;
    if (settings.deviceList.find(settings.deviceName) == std::u16string::npos)
        settings.deviceList += settings.deviceName + u"\r\n";
    program.instrumentKind = result;
    SetLabel(services, FoundText(services));
    qCInfo(lcMeasure, "connected to %s, kind %d",
           QString::fromStdU16String(settings.deviceName).toUtf8().constData(), result);
    BatteryCheck(services);
    return 0;
}

PollResult Connection::Step(Services& services) {
    frame::ScreenMachine& screens = services.Screens();
    if (services.Connected()) {
        m_watch.failures = 0;
        // The screen shows the connected state with its keys; keys already
        // there stay, so that an open popup stays open.
        SetLabel(services, FoundText(services));
        if (screens.CurrentScreen() != frame::kScreenConnectionFirst) {
            screens.Navigate(frame::kScreenConnectionFirst);
            screens.RebuildMenuBar(frame::kScreenConnectionFirst);
        }
        return PollResult::kRearm;
    }
    platform::ShowWaitCursor();
    screens.Navigate(frame::kScreenConnection);
    screens.RebuildMenuBar(frame::kScreenConnection);
    if (Sequence(services) == 1) {
        m_watch = {};
        return PollResult::kEntered;
    }
    if (m_watch.answering)
        ++m_watch.failures;
    else
        m_watch.failures = 0;
    screens.Navigate(frame::kScreenConnectionFirst);
    screens.RebuildMenuBar(frame::kScreenConnectionFirst);
    return PollResult::kRearm;
}

void Connection::BatteryCheck(Services& services) {
    services.StopTimer(frame::kTimerBattery);
    RemoveBatteryNotice(services);
    std::optional<link::InstrumentCommands> commands = services.Commands();
    platform::UserNotification* notice = services.Notification();
    if (commands && services.Connected()) {
        const std::optional<int> level = commands->ReadBattery();
        if (level && BatteryLow(*level) && notice) {
            // The text is HTML: the name goes in as text, whatever it holds.
            const QString name =
                QString::fromStdU16String(services.Settings().deviceName).toHtmlEscaped();
            notice->Show(services.Text(kTextPower),
                         kit::FormatText(services.Text(kTextBatteryLow), {name}),
                         kBatteryNoticeSeconds);
        }
    }
    services.StartTimer(frame::kTimerBattery, kBatteryCheckIntervalMs);
}

frame::ScreenDefinition ConnectionScreen(int number, std::shared_ptr<Connection> connection) {
    const bool first = number == frame::kScreenConnectionFirst;
    return {.number = number,
            .name = first ? "connection, first paint" : "connection",
            .pollIntervalMs = 100,
            .root = true,
            .handler = frame::ScreenHandler::kConnection,
            .pollStep = frame::PollStep::kConnection,
            .menu = first ? frame::MenuFunction(kit::StartKeys) : frame::MenuFunction(kit::NoKeys),
            .paint = Paint,
            .poll = [connection](Services& services) { return connection->Step(services); },
            .modeMenu = true};
}

}  // namespace qarn::measure
