// Isotope library (19): the ".lib" files of the library folder, the chosen
// one selected; SELECT makes the selected one the library of the next runs.

#include <QListWidget>

#include "platform/gui/main_window.h"
#include "platform/text/text8.h"
#include "spectrum/identification_screens.h"
#include "spectrum/nuclide_library_file.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"

namespace qarn::spectrum {

namespace {

constexpr int kTextIsotopeLibrary = 40182;

constexpr int kTitle = 60550;
constexpr int kLibraries = 60551;

// The label and list are only described at first; BuildControls makes the widgets, so the list box
// can be looked up and filled only after it. Without the box the screen reports failure.
bool Paint(frame::Services& services) {
    kit::ScreenControls& controls = services.Controls();
    controls.AddLabel(kTitle, services.Text(kTextIsotopeLibrary), 'c');
    kit::ControlDescription& list = controls.AddField(kLibraries, 'l');
    list.right = platform::kScreenWidth;
    list.top = 30;
    list.bottom = platform::kClientHeight - 4;
    const bool built = services.BuildControls();
    auto* box = qobject_cast<QListWidget*>(controls.ById(kLibraries));
    if (!box)
        return false;
    for (const std::u16string& name : ListLibraries(services.Files().libraryFolder)) {
        box->addItem(QString::fromStdU16String(name));
        // The name just added is the last row: for the third name count() is 3 and row 2 is
        // selected. A saved library that is not in the folder selects no row here.
        if (name == services.Settings().library)
            box->setCurrentRow(box->count() - 1);
    }
    box->setFocus();
    return built;
}

// With no line selected the settings stay as they are and the screen stays open.
void Choose(frame::Services& services) {
    const QWidget* box = services.Controls().ById(kLibraries);
    const int line = kit::SelectedListLine(box);
    if (line < 0)
        return;
    // The row's text is the name as Paint added it, so Paint's comparison finds it again at the
    // next opening.
    services.Settings().library =
        qobject_cast<const QListWidget*>(box)->item(line)->text().toStdU16String();
    services.SaveSettings();
    services.Screens().GoBack();
}

}  // namespace

// The handlers stand in the order of the keys: select first, then back.
frame::ScreenDefinition IsotopeLibraryScreen() {
    return {.number = frame::kScreenIsotopeLibrary,
            .name = "isotope library",
            .keepsTitleOverride = true,
            .menu = kit::SelectBackKeys,
            .paint = Paint,
            .handle = frame::SoftKeys(Choose, frame::GoBack)};
}

}  // namespace qarn::spectrum
