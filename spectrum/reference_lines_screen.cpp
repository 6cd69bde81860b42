// Reference lines (43, from the spectrum view's menu): "None" and the
// nuclides of the library in use; the one chosen has its gamma lines drawn
// over the spectrum.

#include <QListWidget>

#include "platform/gui/main_window.h"
#include "spectrum/reference_lines.h"
#include "spectrum/view_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::spectrum {

namespace {

// Fills a list from the nuclide library and turns the chosen row into the nuclide whose lines are
// shown. Painting reads the library again and keeps its nuclides in the screen state; choosing
// looks the row up in that same state, so rows and nuclides must keep the same order. Row 0 is
// "None", and row n stands for nuclide n - 1. The choice itself goes into the shared
// ReferenceLines object, from which the next paint finds the row to select.
constexpr int kTitle = 60430;
constexpr int kList = 60431;
constexpr int kProblem = 60432;

constexpr int kTextNone = 40212;
constexpr int kTextReferenceLines = 40440;
constexpr int kTextLibraryUnreadable = 40441;  // "The nuclide library cannot be read: %s"

constexpr int kListTop = 30;
constexpr int kProblemRoom = 60;

struct ReferenceScreen {
    // Shared with whoever passed it to ReferenceLinesScreen, so a choice made here is seen there
    // too.
    std::shared_ptr<ReferenceLines> references;
    std::vector<LibraryNuclide> nuclides;  // the list's lines after "None"
};

// The library in use; nothing (with the reason) when it cannot be read.
std::optional<NuclideLibrary> LibraryInUse(frame::Services& services, std::string& error) {
    // A setting without a usable path gets its reason here; for a failed read, ReadNuclideLibrary
    // receives the error string to fill.
    const auto path = ChosenLibraryPath(services.Files(), services.Settings().library);
    if (!path) {
        error = "the library setting names no file of the library folder";
        return std::nullopt;
    }
    return ReadNuclideLibrary(*path, &error);
}

bool Paint(frame::Services& services, ReferenceScreen& screen) {
    std::string error;
    std::optional<NuclideLibrary> library = LibraryInUse(services, error);
    // Replaced on each paint and emptied on failure, so Choose cannot pick from a library read
    // earlier. Moving the nuclides out leaves the optional engaged, so the tests of library below
    // still tell whether the read worked.
    screen.nuclides = library ? std::move(library->nuclides) : std::vector<LibraryNuclide>();

    kit::ScreenControls& controls = services.Controls();
    kit::ControlDescription& title =
        controls.AddLabel(kTitle, services.Text(kTextReferenceLines), 'c');
    title.font = kit::SharedFont(kit::kFont18Bold);
    kit::ControlDescription& list = controls.AddField(kList, 'l');
    list.right = platform::kScreenWidth;
    list.top = kListTop;
    // The list gives up room at the bottom only when the problem text has to stand below it.
    list.bottom = platform::kClientHeight - 4 - (library ? 0 : kProblemRoom);
    if (!library) {
        kit::ControlDescription& problem = controls.AddLabel(
            kProblem,
            kit::FormatText(services.Text(kTextLibraryUnreadable), {QString::fromStdString(error)}),
            'c');
        problem.right = platform::kScreenWidth;
        problem.top = list.bottom + 4;
        problem.bottom = platform::kClientHeight;
    }
    // The list widget is looked up and filled after this call; the result is held until the end so
    // that the rows are added whatever it says.
    const bool built = services.BuildControls();
    auto* box = qobject_cast<QListWidget*>(services.Controls().ById(kList));
    if (!box)
        return false;
    box->addItem(services.Text(kTextNone));
    const LibraryNuclide* shown = screen.references->Shown();
    // The shown nuclide is matched by name because the library has just been read anew. Without a
    // match row 0 stays selected; with duplicate names the last one wins.
    int selected = 0;
    for (size_t i = 0; i < screen.nuclides.size(); ++i) {
        box->addItem(QString::fromStdU16String(screen.nuclides[i].name));
        if (shown && shown->name == screen.nuclides[i].name)
            selected = static_cast<int>(i) + 1;
    }
    box->setCurrentRow(selected);
    box->setFocus();
    return built;
}

void Choose(frame::Services& services, ReferenceScreen& screen) {
    const int line = kit::SelectedListLine(services.Controls().ById(kList));
    // With no row selected the screen stays open and the lines stay as they are.
    if (line < 0)
        return;
    // Row 3 takes nuclides[2]. Show receives a copy, so the lines outlast the next refill of the
    // list.
    if (line == 0)
        screen.references->SwitchOff();
    else if (static_cast<size_t>(line) <= screen.nuclides.size())
        screen.references->Show(screen.nuclides[static_cast<size_t>(line) - 1]);
    services.Screens().GoBack();
}

}  // namespace

frame::ScreenDefinition ReferenceLinesScreen(std::shared_ptr<ReferenceLines> references) {
    // Both callbacks hold this one state, which is how Choose sees the nuclides that Paint loaded.
    auto screen = std::make_shared<ReferenceScreen>();
    screen->references = std::move(references);
    return {.number = frame::kScreenReferenceLines,
            .name = "reference lines",
            .keepsTitleOverride = true,
            .menu = kit::SelectBackKeys,
            .paint = [screen](frame::Services& services) { return Paint(services, *screen); },
            .handle = frame::SoftKeys(
                [screen](frame::Services& services) { Choose(services, *screen); }, frame::GoBack)};
}

}  // namespace qarn::spectrum
