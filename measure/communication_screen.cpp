// Communication (38): the network password, the instrument list with adding
// and deleting, the network destination, and the alarm on disconnect.

#include <QListWidget>

#include "link/instrument_link.h"
#include "measure/instrument_list.h"
#include "measure/measure_controls.h"
#include "measure/measure_screens.h"
#include "measure/reporting.h"
#include "measure/screen_layout.h"
#include "platform/gui/main_window.h"
#include "platform/gui/ui_thread.h"
#include "platform/netconn/netconn.h"
#include "platform/shell/shell_api.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

using frame::Services;

constexpr int kTextNotFound = 40110;           // "Instruments are not found!"
constexpr int kTextWarning = 40112;            // "Warning!"
constexpr int kTextNetwork = 40281;            // "Network:"
constexpr int kTextDelete = 40282;             // "Delete"
constexpr int kTextAdd = 40283;                // "Add"
constexpr int kTextInstrumentName = 40284;     // "Instrument name:"
constexpr int kTextNetworkPassword = 40285;    // "Network password:"
constexpr int kTextDeleteQuestion = 40286;     // "Delete selected instrument from the list?"
constexpr int kTextAlarmOnDisconnect = 40348;  // "Alarm on disconnect"
// Bounds the enumeration, so that Destinations ends even if the manager goes on answering.
constexpr uint32_t kMostDestinations = 20;
// Fits the gaps that Paint leaves: the instrument list runs from 64 to 108 with the buttons at
// 112, the network list from 158 to 202 with the check box at 206. A greater height makes them
// overlap.
constexpr int kListHeight = 44;

// Null when there is no control with this id or when it is not a list, which is why Fill checks
// its box.
QListWidget* ListOf(Services& services, int id) {
    return qobject_cast<QListWidget*>(services.Controls().ById(id));
}

// Asks by index until the manager refuses one or the limit is reached. The descriptions are copied
// into the result, so nothing in it depends on the manager, which is destroyed on return.
std::vector<QString> Destinations() {
    std::vector<QString> names;
    std::unique_ptr<platform::ConnectionManager> manager = platform::MakeSystemConnectionManager();
    platform::NetDestination destination;
    for (uint32_t index = 0; index < kMostDestinations && manager->Destination(index, destination);
         ++index)
        names.push_back(QString::fromStdU16String(destination.description));
    return names;
}

// A list of a few lines with its spin control beside it.
void AddList(kit::ScreenControls& controls, int id, int top, int lines) {
    Place(controls.AddField(id, 'l'), {0, top, platform::kScreenWidth, top + kListHeight});
    // The spin control gets the index of the last line: 5 lines give 4, and an empty list gives 0
    // instead of -1.
    controls.Add('p').extra = std::max(0, lines - 1);
}

// Selects the row whose text equals the current name. With no match this function selects nothing,
// and with duplicates the last one wins.
void Fill(QListWidget* box, const std::vector<QString>& lines, const QString& current) {
    if (!box)
        return;
    for (const QString& line : lines)
        box->addItem(line);
    for (int row = 0; row < box->count(); ++row)
        if (box->item(row)->text() == current)
            box->setCurrentRow(row);
}

// Works in two stages: first the controls are described, then BuildControls makes the widgets and
// they are filled. The names and networks are fetched before that, because their number sets the
// range of the spin controls.
bool Paint(Services& services) {
    const state::Settings& settings = services.Settings();
    std::vector<QString> names;
    for (const std::u16string& name : InstrumentNames(settings.deviceList))
        names.push_back(QString::fromStdU16String(name));
    const std::vector<QString> networks = Destinations();

    kit::ScreenControls& controls = services.Controls();
    const int width = platform::kScreenWidth;
    Place(controls.AddLabel(0, services.Text(kTextNetworkPassword)), {0, 0, width, 18});
    // A password: typed and kept, never shown.
    Place(controls.AddField(kNetPasswordEdit, 'w', QString::fromStdU16String(settings.netPassword)),
          {0, 20, width, 40});
    Place(controls.AddLabel(0, services.Text(kTextInstrumentName)), {0, 44, width, 62});
    AddList(controls, kInstrumentList, 64, int(names.size()));
    Place(controls.AddField(kDeleteButton, 'b', services.Text(kTextDelete)),
          {0, 112, width / 2 - 3, 134})
        .align = 'c';
    Place(controls.AddField(kAddButton, 'b', services.Text(kTextAdd)),
          {width / 2 + 3, 112, width, 134})
        .align = 'c';
    Place(controls.AddLabel(0, services.Text(kTextNetwork)), {0, 138, width, 156});
    AddList(controls, kNetworkList, 158, int(networks.size()));
    Place(controls.AddField(kDisconnectAlarmBox, 'c', services.Text(kTextAlarmOnDisconnect)),
          {0, 206, width, 228});
    // The lists and the check box are looked up by id from here on, so filling them has to come
    // after this call. The result is kept and returned at the end.
    const bool built = services.BuildControls();
    Fill(ListOf(services, kInstrumentList), names, QString::fromStdU16String(settings.deviceName));
    Fill(ListOf(services, kNetworkList), networks, QString::fromStdU16String(settings.network));
    controls.SetChecked(kDisconnectAlarmBox, settings.soundOnDisconnect != 0);
    return built;
}

// The common way out of both soft keys, so the GPS transfer is reopened whether the changes were
// accepted or not. It needs GPS to be enabled and the reporting service to be present.
void Leave(Services& services) {
    if (services.Settings().enableGps)
        if (MeasurementReporting* reporting = services.Find<MeasurementReporting>())
            reporting->ReopenGpsTransfer();
    services.Screens().GoBack();
}

// Copies the controls into the settings, saves them, and only then leaves: the values have to be
// read while this screen's controls still exist. Connection::Step consults soundOnDisconnect after
// failed attempts.
void Accept(Services& services) {
    state::Settings& settings = services.Settings();
    const kit::ScreenControls& controls = services.Controls();
    settings.soundOnDisconnect = controls.IsChecked(kDisconnectAlarmBox);
    settings.netPassword = controls.TextOf(kNetPasswordEdit).toStdU16String();
    QListWidget* networks = ListOf(services, kNetworkList);
    // A negative line means that nothing is selected; the network stored before is then kept.
    if (const int line = kit::SelectedListLine(networks); line >= 0)
        settings.network = networks->item(line)->text().toStdU16String();
    services.SaveSettings();
    Leave(services);
}

// Searches for an instrument with reconnecting by address switched off. The result starts as
// kConnectFailed, so a program without a link ends in the same message as a failed search. With
// another result the selection screen opens.
void AddInstrument(Services& services) {
    link::InstrumentLink* link = services.Link();
    platform::ShowWaitCursor();
    int result = link::kConnectFailed;
    if (link) {
        link->finder.SetReconnectByAddress(false);
        result = link->finder.Connect();
    }
    // Restored before the next screen or the message box appears, so the user does not meet the
    // wait cursor there.
    platform::RestoreCursor();
    if (result != link::kConnectFailed) {
        services.Screens().Open(frame::kScreenSelection);
        return;
    }
    services.MessageBox(services.Text(kTextNotFound), services.Text(kTextWarning),
                        QARN_MB_OK | QARN_MB_ICONWARNING);
}

// Takes the name before asking, then removes it from the settings and its row from the box. The
// list widget is looked up a second time after the question instead of reusing the first pointer.
// takeItem hands the row over to the caller, so it has to be deleted here.
void DeleteInstrument(Services& services) {
    QListWidget* box = ListOf(services, kInstrumentList);
    const int line = kit::SelectedListLine(box);
    const std::u16string name = line >= 0 ? box->item(line)->text().toStdU16String() : u"";
    if (services.MessageBox(services.Text(kTextDeleteQuestion), services.Text(kTextWarning),
                            QARN_MB_YESNO | QARN_MB_ICONWARNING) != QARN_ID_YES)
        return;
    // The row goes only if the name really left the stored list, which keeps the box and the
    // settings in step.
    if (!RemoveInstrument(services.Settings().deviceList, name))
        return;
    // The box stayed over the screen, so the line is still the one asked about.
    if (QListWidget* still = ListOf(services, kInstrumentList); still && line < still->count())
        delete still->takeItem(line);
}

// The two soft keys are the OK and Cancel of the menu: the first stores the changes, the second
// leaves without storing the controls. False tells the caller that the message was not used here.
bool Handle(Services& services, const platform::Message& message) {
    if (message.kind != platform::MessageKind::Command)
        return false;
    switch (message.id) {
        case platform::kFirstKeyCommand:
            Accept(services);
            return true;
        case platform::kSecondKeyCommand:
            Leave(services);
            return true;
        case kAddButton:
            AddInstrument(services);
            return true;
        case kDeleteButton:
            DeleteInstrument(services);
            return true;
        default:
            return false;
    }
}

}  // namespace

// The menu and Handle belong together: OkCancelKeys supplies the two key commands that Handle maps
// to Accept and Leave.
frame::ScreenDefinition CommunicationScreen() {
    return {.number = frame::kScreenCommunication,
            .name = "communication",
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = Handle};
}

}  // namespace qarn::measure
