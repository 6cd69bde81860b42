// View library (31): the chosen library file line by line. A library that is
// missing or empty shows nothing: the screen is not opened.

#include <QListWidget>

#include "link/pause.h"
#include "platform/gui/main_window.h"
#include "spectrum/identification_screens.h"
#include "spectrum/nuclide_library_file.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

namespace {

constexpr int kTextViewLibrary = 40245;

constexpr int kTitle = 60560;
constexpr int kLines = 60561;

// Reads the file first and builds the screen after. False tells the caller that the screen did not
// come up.
bool Paint(frame::Services& services) {
    const std::optional<std::filesystem::path> file =
        ChosenLibraryPath(services.Files(), services.Settings().library);
    const std::optional<std::vector<std::u16string>> lines =
        file ? LibraryText(*file, link::Pause) : std::nullopt;
    // This stands before the first AddLabel, so a refused library leaves no half-described
    // controls behind.
    if (!lines)
        return false;
    kit::ScreenControls& controls = services.Controls();
    kit::ControlDescription& title =
        controls.AddLabel(kTitle, services.Text(kTextViewLibrary), 'c');
    title.right = platform::kScreenWidth;
    title.bottom = platform::kClientHeight / 10;
    // The list takes the lower nine tenths, starting exactly where the title ends.
    kit::ControlDescription& list = controls.AddField(kLines, 'l');
    list.right = platform::kScreenWidth;
    list.top = platform::kClientHeight / 10;
    list.bottom = platform::kClientHeight;
    // The descriptions become widgets here, so the list can be looked up and filled only
    // afterwards. The result is kept and returned at the end.
    const bool built = services.BuildControls();
    auto* box = qobject_cast<QListWidget*>(controls.ById(kLines));
    if (!box)
        return false;
    for (const std::u16string& line : *lines)
        box->addItem(QString::fromStdU16String(line));
    box->setFocus();
    return built;
}

}  // namespace

frame::ScreenDefinition ViewLibraryScreen() {
    // OK is the only key, so the screen needs no command handler of its own.
    return {.number = frame::kScreenViewLibrary,
            .name = "view library",
            .keepsTitleOverride = true,
            .handler = frame::ScreenHandler::kOkOnly,
            .menu = kit::OkOnlyKeys,
            .paint = Paint};
}

}  // namespace qarn::spectrum
