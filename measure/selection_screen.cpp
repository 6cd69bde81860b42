// Instrument selection (4): the devices the last inquiry found, one of which
// the user picks to connect to and, when new, to add to the instrument list.

#include <QListWidget>

#include "link/instrument_link.h"
#include "measure/connection.h"
#include "measure/measure_controls.h"
#include "measure/measure_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

using frame::Services;

constexpr int kTextSelect = 40111;  // "Select instrument:"

// Gives null when the control is not built or is no list, so callers have to check the result.
QListWidget* List(Services& services) {
    return qobject_cast<QListWidget*>(services.Controls().ById(kSelectionList));
}

bool Paint(Services& services) {
    kit::ScreenControls& controls = services.Controls();
    controls.AddLabel(kSelectionLabel, services.Text(kTextSelect)).font =
        kit::SharedFont(kit::kFont16Bold);
    kit::ControlDescription& list = controls.AddField(kSelectionList, 'l');
    list.left = 0;
    list.right = platform::kScreenWidth;
    list.top = 28;
    list.bottom = platform::kClientHeight - 4;
    // The list widget has to be built before it can be looked up and filled. The build result is
    // kept and returned at the end.
    const bool built = services.BuildControls();
    QListWidget* box = List(services);
    if (!box)
        return false;
    const link::InstrumentLink* link = services.Link();
    // Without a link, no device counts as found and all lines stay blank.
    const int found = link ? link->finder.FoundCount() : 0;
    for (int line = 0; line < link::CInstrumentFinder::kMaxDevices; ++line)
        box->addItem(line < found ? QString::fromStdString(link->finder.FoundName(line))
                                  : QString());
    box->setFocus();
    return built;
}

void Choose(Services& services, Connection& connection) {
    QListWidget* box = List(services);
    const int line = kit::SelectedListLine(box);
    // A negative line means there is no selection to act on, and the screen stays open.
    if (line < 0)
        return;
    connection.Choose(line);
    state::Settings& settings = services.Settings();
    const std::u16string name = box->item(line)->text().toStdU16String();
    // The list is one string with a CR LF after each name. A name not found in it is appended and
    // made the device name, and only then are the settings saved here.
    if (settings.deviceList.find(name) == std::u16string::npos) {
        settings.deviceList += name + u"\r\n";
        settings.deviceName = name;
        services.SaveSettings();
    }
    services.Screens().Open(frame::kScreenConnectSelected);
}

}  // namespace

frame::ScreenDefinition SelectionScreen(std::shared_ptr<Connection> connection) {
    return {.number = frame::kScreenSelection,
            .name = "instrument selection",
            .handler = frame::ScreenHandler::kSelection,
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle =
                frame::SoftKeys([connection](Services& services) { Choose(services, *connection); },
                                [connection](Services& services) {
                                    // Cancelling hands over -1, a number no list line has, before
                                    // the screen is left.
                                    connection->Choose(-1);
                                    services.Screens().GoBack();
                                })};
}

}  // namespace qarn::measure
