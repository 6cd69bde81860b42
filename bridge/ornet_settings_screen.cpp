// ORNET settings (40): the ORNET switch, the receiver's port and the server,
// what is sent and when. The port list offers the serial ports of the machine
// and a running gpsd; "Export track" says where the dose-rate track is kept.

#include <QListWidget>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "bridge/bridge_screens.h"
#include "bridge/gps_port.h"
#include "bridge/reporting_bridge.h"
#include "platform/gui/main_window.h"
#include "platform/shell/shell_api.h"
#include "ui/frame/lock_rules.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::bridge {

namespace {

constexpr int kTextEnableOrnet = 40292;
constexpr int kTextSendMeasurement = 40293;
constexpr int kTextSendSpectrum = 40294;
constexpr int kTextAutoSend = 40297;
constexpr int kTextMeasurementInterval = 40298;
constexpr int kTextSpectrumInterval = 40299;
constexpr int kTextSpectrumWait = 40300;
constexpr int kTextSendOnMeasurementAlarm = 40301;
constexpr int kTextSendOnSearchAlarm = 40302;
constexpr int kTextServer = 40303;
constexpr int kTextIntervalsRefused = 40347;
constexpr int kTextGpsPort = 40401;
constexpr int kTextRepeat = 40402;
constexpr int kTextRepeatTimeout = 40403;
constexpr int kTextExportTrack = 40460;
constexpr int kTextNoSerialPort = 40461;
constexpr int kTextTrackFolder = 40462;

constexpr uint32_t kLeastInterval = 60;  // seconds
constexpr uint32_t kLeastRepeatTimeout = 5;
constexpr uint32_t kMostRepeatTimeout = 600;

constexpr int kRowHeight = 20;
constexpr int kGap = 3;
constexpr int kValueEditWidth = 56;
constexpr int kPortListHeight = 48;

// The boxes whose click changes what else may be used.
constexpr int kEnablingBoxes[] = {kOrnetEnableBox, kMeasurementAlarmBox, kSearchAlarmBox,
                                  kAutoSendBox, kRepeatBox};

// Lays the controls out one row under the other.
class Rows {
  public:
    // Gives the control the whole screen width. The returned reference lets the caller go on
    // changing the description, as Paint does for the alignment of the export button.
    kit::ControlDescription& Full(kit::ControlDescription& control, int height = kRowHeight) {
        return Place(control, 0, platform::kScreenWidth, height);
    }
    // A label with its value field at the right end of the same row.
    void Pair(kit::ControlDescription& label, kit::ControlDescription& field) {
        // The field takes the last 56 units of the width and the label ends 3 units before it. The
        // label is placed by hand at the current m_top, because the Place call for the field moves
        // m_top on to the next row; placing both through Place would put them on two rows.
        const int split = platform::kScreenWidth - kValueEditWidth;
        label.left = 0;
        label.right = split - kGap;
        label.top = m_top;
        label.bottom = m_top + kRowHeight;
        Place(field, split, platform::kScreenWidth, kRowHeight);
    }

  private:
    kit::ControlDescription& Place(kit::ControlDescription& control, int left, int right,
                                   int height) {
        control.left = left;
        control.right = right;
        control.top = m_top;
        control.bottom = m_top + height;
        // Each placed control moves the next one down by its own height and the gap: 20 + 3 = 23
        // for a normal row, 48 + 3 = 51 for the port list.
        m_top += height + kGap;
        return control;
    }
    int m_top = 0;
};

QString Number(uint32_t value) {
    return QString::number(value);
}

// The leading digits of what was typed; 0 without any, the largest value when too large.
uint32_t Typed(const QString& text) {
    // Trimmed first, because from_chars does not skip leading blanks. The string needs a name of
    // its own, since the end pointer below points into it.
    const std::string digits = text.trimmed().toStdString();
    uint32_t value = 0;
    // Parsing stops at the first character that is not a digit, so "12abc" gives 12. An unsigned
    // target takes no minus sign, so "-5" reads no digits and gives 0.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<uint32_t>::max();
    return end == digits.data() ? 0 : value;
}

// Minutes typed, in seconds: at least a minute, and no more than the setting holds.
uint32_t IntervalSeconds(const QString& text) {
    // The cap keeps the multiplication below from wrapping round: 4294967295 / 60 is 71582788, and
    // 60 times that is 4294967280, which still fits.
    const uint32_t minutes = std::min(Typed(text), std::numeric_limits<uint32_t>::max() / 60);
    // An empty field or 0 becomes 60 seconds, and 5 becomes 300.
    return std::max(minutes * 60, kLeastInterval);
}

// Ids without a control are skipped. UpdateEnabling relies on this for kGpsPortNote, which Paint
// adds only when no serial port was found.
void Enable(frame::Services& services, std::initializer_list<int> ids, bool enabled) {
    for (int id : ids)
        if (QWidget* control = services.Controls().ById(id))
            control->setEnabled(enabled);
}

// What may be used, after the boxes as they are checked now.
void UpdateEnabling(frame::Services& services) {
    kit::ScreenControls& controls = services.Controls();
    const bool on = controls.IsChecked(kOrnetEnableBox);
    const bool autoSend = controls.IsChecked(kAutoSendBox);
    const bool measurementAlarm = controls.IsChecked(kMeasurementAlarmBox);
    const bool searchAlarm = controls.IsChecked(kSearchAlarmBox);
    // Repeating belongs to the measurement alarm alone: auto send or the search alarm rules it
    // out. Take applies the same rule when it stores the setting, so the two have to change
    // together.
    const bool repeatAllowed = on && measurementAlarm && !autoSend && !searchAlarm;
    // The box is cleared, not just disabled, so it stays unchecked when the conditions are met
    // again. This comes before the last Enable call, which reads the box to decide on the timeout
    // field.
    if (!repeatAllowed)
        controls.SetChecked(kRepeatBox, false);
    Enable(services,
           {kGpsPortLabel, kGpsPortEdit, kGpsPortList, kGpsPortNote, kOrnetServerLabel,
            kOrnetServerEdit, kSendMeasurementBox, kSendSpectrumBox, kAutoSendBox,
            kMeasurementAlarmBox, kSearchAlarmBox},
           on);
    Enable(services,
           {kMeasurementIntervalLabel, kMeasurementIntervalEdit, kSpectrumIntervalLabel,
            kSpectrumIntervalEdit},
           on && autoSend);
    // Either alarm is enough here, unlike the repeat box, because the wait belongs to both kinds
    // of alarm sending.
    Enable(services, {kSpectrumWaitLabel, kSpectrumWaitEdit},
           on && (measurementAlarm || searchAlarm));
    Enable(services, {kRepeatBox}, repeatAllowed);
    Enable(services, {kRepeatTimeoutLabel, kRepeatTimeoutEdit},
           repeatAllowed && controls.IsChecked(kRepeatBox));
}

// Null when the control is missing or is not a list; callers check for it.
QListWidget* PortList(frame::Services& services) {
    return qobject_cast<QListWidget*>(services.Controls().ById(kGpsPortList));
}

// Works in two passes: the controls are described and placed first, then BuildControls makes them,
// and only after that are the port list filled and the boxes checked. The order of the calls on
// `rows` is the order on the screen.
bool Paint(frame::Services& services) {
    kit::ScreenControls& controls = services.Controls();
    const state::Settings& settings = services.Settings();
    const std::vector<std::u16string> ports = OfferedGpsPorts();
    const bool noSerialPort = ports.size() <= 1;  // "gpsd" only
    Rows rows;
    rows.Full(controls.AddField(kOrnetEnableBox, 'c', services.Text(kTextEnableOrnet)));
    rows.Full(controls.AddLabel(kGpsPortLabel, services.Text(kTextGpsPort)));
    rows.Full(controls.AddField(kGpsPortEdit, 'e', QString::fromStdU16String(settings.gpsPort)));
    rows.Full(controls.AddField(kGpsPortList, 'l'), kPortListHeight);
    if (noSerialPort) {
        kit::ControlDescription& note =
            controls.AddLabel(kGpsPortNote, services.Text(kTextNoSerialPort), 'c');
        // The note may wrap over several lines, so its height is measured with the font it will
        // use. When no font can be had, it gets the height of two rows, 40.
        const QFont* font = note.font ? note.font : kit::SharedFont(kit::kFont14Bold);
        rows.Full(note, font ? kit::TextHeight(note.text, *font, platform::kScreenWidth, 'c')
                             : 2 * kRowHeight);
    }
    rows.Full(controls.AddLabel(kOrnetServerLabel, services.Text(kTextServer)));
    rows.Full(
        controls.AddField(kOrnetServerEdit, 'e', QString::fromStdU16String(settings.gpsAddress)));
    rows.Full(controls.AddField(kSendMeasurementBox, 'c', services.Text(kTextSendMeasurement)));
    rows.Full(controls.AddField(kSendSpectrumBox, 'c', services.Text(kTextSendSpectrum)));
    rows.Full(controls.AddField(kAutoSendBox, 'c', services.Text(kTextAutoSend)));
    // Intervals are stored in seconds but shown and typed in whole minutes. A stored 90 is shown
    // as 1, and accepting the screen with ORNET on then stores 60.
    rows.Pair(controls.AddLabel(kMeasurementIntervalLabel, services.Text(kTextMeasurementInterval)),
              controls.AddField(kMeasurementIntervalEdit, 'e',
                                Number(settings.measurementSendInterval / 60)));
    rows.Pair(
        controls.AddLabel(kSpectrumIntervalLabel, services.Text(kTextSpectrumInterval)),
        controls.AddField(kSpectrumIntervalEdit, 'e', Number(settings.spectrumSendInterval / 60)));
    rows.Full(
        controls.AddField(kMeasurementAlarmBox, 'c', services.Text(kTextSendOnMeasurementAlarm)));
    rows.Full(controls.AddField(kRepeatBox, 'c', services.Text(kTextRepeat)));
    // The repeat timeout and the spectrum wait are shown as stored, without the conversion to
    // minutes that the two intervals get.
    rows.Pair(controls.AddLabel(kRepeatTimeoutLabel, services.Text(kTextRepeatTimeout)),
              controls.AddField(kRepeatTimeoutEdit, 'e',
                                Number(settings.repeatMeasurementOnAlarmTimeout)));
    rows.Full(controls.AddField(kSearchAlarmBox, 'c', services.Text(kTextSendOnSearchAlarm)));
    rows.Pair(controls.AddLabel(kSpectrumWaitLabel, services.Text(kTextSpectrumWait)),
              controls.AddField(kSpectrumWaitEdit, 'e', Number(settings.spectrumSendWait)));
    rows.Full(controls.AddField(kExportTrackButton, 'b', services.Text(kTextExportTrack))).align =
        'c';
    const bool built = services.BuildControls();

    if (QListWidget* list = PortList(services))
        for (const std::u16string& port : ports)
            list->addItem(QString::fromStdU16String(port));
    controls.SetChecked(kOrnetEnableBox, settings.enableGps != 0);
    controls.SetChecked(kSendMeasurementBox, settings.sendMeasurement != 0);
    controls.SetChecked(kSendSpectrumBox, settings.sendSpectrum != 0);
    controls.SetChecked(kAutoSendBox, settings.autoSend != 0);
    controls.SetChecked(kMeasurementAlarmBox, settings.sendOnMeasurementAlarm != 0);
    controls.SetChecked(kRepeatBox, settings.repeatOnMeasurementAlarm != 0);
    controls.SetChecked(kSearchAlarmBox, settings.sendOnSearchAlarm != 0);
    // Has to follow the SetChecked calls, since it reads the boxes and not the settings. A stored
    // repeat setting that clashes with auto send or the search alarm is unchecked here.
    UpdateEnabling(services);
    return built;
}

// The values of the screen into the settings; false when the intervals are
// refused (the screen stays, what was taken is kept).
bool Take(frame::Services& services) {
    state::Settings& settings = services.Settings();
    const kit::ScreenControls& controls = services.Controls();
    // With ORNET off nothing else is read, so the stored port, server and intervals survive for
    // the next time it is switched on, and the interval check cannot refuse the screen.
    if (!controls.IsChecked(kOrnetEnableBox)) {
        settings.enableGps = 0;
        return true;
    }
    settings.enableGps = 1;
    settings.gpsPort = controls.TextOf(kGpsPortEdit).trimmed().toStdU16String();
    settings.gpsAddress = controls.TextOf(kOrnetServerEdit).trimmed().toStdU16String();
    settings.sendMeasurement = controls.IsChecked(kSendMeasurementBox);
    settings.sendSpectrum = controls.IsChecked(kSendSpectrumBox);
    settings.autoSend = controls.IsChecked(kAutoSendBox);
    settings.sendOnMeasurementAlarm = controls.IsChecked(kMeasurementAlarmBox);
    settings.sendOnSearchAlarm = controls.IsChecked(kSearchAlarmBox);
    // Derived from the values taken just above, so it has to follow them. The repeat setting is
    // stored as on only together with the measurement alarm and without auto send or the search
    // alarm.
    settings.repeatOnMeasurementAlarm = controls.IsChecked(kRepeatBox) &&
                                        settings.sendOnMeasurementAlarm && !settings.autoSend &&
                                        !settings.sendOnSearchAlarm;
    settings.measurementSendInterval = IntervalSeconds(controls.TextOf(kMeasurementIntervalEdit));
    settings.spectrumSendInterval = IntervalSeconds(controls.TextOf(kSpectrumIntervalEdit));
    // An empty field gives 5, and 900 gives 600.
    settings.repeatMeasurementOnAlarmTimeout = std::clamp(
        Typed(controls.TextOf(kRepeatTimeoutEdit)), kLeastRepeatTimeout, kMostRepeatTimeout);
    settings.spectrumSendWait = Typed(controls.TextOf(kSpectrumWaitEdit));
    // When a spectrum is to follow a measurement alarm, its wait must not be longer than the
    // repeat timeout. With a timeout of 20 and a wait of 30 the wait becomes 10; equal values are
    // left alone. The timeout has to be clamped before this comparison.
    if (settings.sendSpectrum && settings.sendOnMeasurementAlarm &&
        settings.repeatMeasurementOnAlarmTimeout < settings.spectrumSendWait)
        settings.spectrumSendWait = settings.repeatMeasurementOnAlarmTimeout / 2;
    // The measurement interval must be strictly shorter than the spectrum interval. Two empty
    // fields are refused as well, since both become 60 and 60 >= 60. The check does not depend on
    // auto send.
    if (settings.measurementSendInterval >= settings.spectrumSendInterval) {
        services.MessageBox(services.Text(kTextIntervalsRefused),
                            services.Text(frame::kTextErrorCaption),
                            QARN_MB_OK | QARN_MB_ICONERROR);
        return false;
    }
    return true;
}

// Shared by both soft keys. OpenGpsTransfer returns at once when ORNET is off or the library is
// already loaded, so calling it on the way out costs nothing then.
void Leave(frame::Services& services, ReportingBridge& bridge) {
    bridge.OpenGpsTransfer();
    services.Screens().GoBack();
}

// A refused interval returns before anything is saved and leaves the screen open for correction.
void Accept(frame::Services& services, ReportingBridge& bridge) {
    if (!Take(services))
        return;
    // Saved before Leave, because a failed OpenGpsTransfer sets enableGps back to 0. That change
    // is then made in memory only and is not part of what was saved here.
    services.SaveSettings();
    Leave(services, bridge);
}

// Only names the folder in a message; no track file is written or copied here.
void ShowTrackFolder(frame::Services& services, const ReportingBridge& bridge) {
    const QString folder = QString::fromStdString(bridge.Track().Folder().string());
    services.MessageBox(kit::FormatText(services.Text(kTextTrackFolder), {folder}),
                        services.Text(frame::kTextWarningCaption),
                        QARN_MB_OK | QARN_MB_ICONINFORMATION);
}

bool Handle(frame::Services& services, ReportingBridge& bridge, const platform::Message& message) {
    if (message.kind != platform::MessageKind::Command)
        return false;
    // A click on one of these boxes only refreshes what can be used. Nothing reaches the settings
    // until Take runs.
    if (std::find(std::begin(kEnablingBoxes), std::end(kEnablingBoxes), message.id) !=
        std::end(kEnablingBoxes)) {
        UpdateEnabling(services);
        return true;
    }
    switch (message.id) {
        case kGpsPortList:
            // The chosen line is copied into the port field, which is what Take reads; the list
            // itself is never stored. A port that is not in the list can therefore still be typed.
            // Other notifications of the list are consumed without effect.
            if (message.notification == platform::kNotifySelChange)
                if (QListWidget* list = PortList(services);
                    list && kit::SelectedListLine(list) >= 0)
                    if (auto* edit = services.Controls().ById(kGpsPortEdit))
                        kit::SetTextIfChanged(edit, list->currentItem()->text());
            return true;
        case kExportTrackButton:
            ShowTrackFolder(services, bridge);
            return true;
        // The first key takes, checks and saves the values; the second leaves without calling
        // Take.
        case platform::kFirstKeyCommand:
            Accept(services, bridge);
            return true;
        case platform::kSecondKeyCommand:
            Leave(services, bridge);
            return true;
        default:
            return false;
    }
}

}  // namespace

frame::ScreenDefinition OrnetSettingsScreen(std::shared_ptr<ReportingBridge> bridge) {
    // The handler holds its own shared pointer, so the bridge lives at least as long as this
    // definition or a copy of it.
    return {.number = frame::kScreenOrnetSettings,
            .name = "ORNET settings",
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = [bridge](frame::Services& services, const platform::Message& message) {
                return Handle(services, *bridge, message);
            }};
}

}  // namespace qarn::bridge
