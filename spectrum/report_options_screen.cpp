// Report options (30): what the report lists. Checking "Show nuclides not
// found" checks "Show uncertain nuclides" too, unchecking "Show uncertain
// nuclides" unchecks the other; OK writes "Reportoption:" into the setup.

#include "spectrum/identification.h"
#include "spectrum/identification_screens.h"
#include "spectrum/report_options.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"

namespace qarn::spectrum {

namespace {

// Carries the two report flags between the setup, the settings and a pair of check boxes. Painting
// copies the setup's flags into the settings and sets the boxes from there; OK reads the boxes and
// writes both places. Clicks on the boxes are handled first, to keep "not found" from being
// checked without "uncertain", and other messages go on to the soft keys.
constexpr int kTextReportOptions = 40225;
constexpr int kTextShowUncertain = 40243;
constexpr int kTextShowNotFound = 40244;

constexpr int kTitle = 60540;
constexpr int kShowUncertain = 60541;
constexpr int kShowNotFound = 60542;

bool Paint(frame::Services& services) {
    state::Settings& settings = services.Settings();
    // The setup's word decides; without it the flags keep their values.
    if (const std::optional<ReportOptions> options =
            ReadReportOptions(IdentificationOf(services).Setup(services.Files()))) {
        settings.reportOption1 = options->showUncertain;
        settings.reportOption2 = options->showNotFound;
    }
    kit::ScreenControls& controls = services.Controls();
    controls.AddLabel(kTitle, services.Text(kTextReportOptions), 'c');
    controls.AddField(kShowUncertain, 'c', services.Text(kTextShowUncertain));
    controls.AddField(kShowNotFound, 'c', services.Text(kTextShowNotFound));
    const bool built = services.BuildControls();
    // The second flag alone checks both boxes, so the screen opens with a valid pair even if the
    // settings hold 0 and 1.
    controls.SetChecked(kShowUncertain, settings.reportOption1 != 0 || settings.reportOption2 != 0);
    controls.SetChecked(kShowNotFound, settings.reportOption2 != 0);
    return built;
}

void Store(frame::Services& services) {
    kit::ScreenControls& controls = services.Controls();
    const ReportOptions options{controls.IsChecked(kShowUncertain),
                                controls.IsChecked(kShowNotFound)};
    // The settings are updated as well because Paint falls back on them when the setup has no
    // option line.
    services.Settings().reportOption1 = options.showUncertain;
    services.Settings().reportOption2 = options.showNotFound;
    // A named object is needed: WriteReportOptions changes the setup through a non-const
    // reference.
    SetupFile setup = IdentificationOf(services).Setup(services.Files());
    WriteReportOptions(setup, options);
    services.Screens().GoBack();
}

bool Handle(frame::Services& services, const platform::Message& message) {
    if (message.kind == platform::MessageKind::Command &&
        message.notification == platform::kNotifyClicked) {
        kit::ScreenControls& controls = services.Controls();
        // Only checking pulls the other box along. Unchecking "not found" leaves "uncertain" as it
        // is, since uncertain nuclides may be shown on their own.
        if (message.id == kShowNotFound && controls.IsChecked(kShowNotFound)) {
            controls.SetChecked(kShowUncertain, true);
            return true;
        }
        // The opposite direction: once "uncertain" is off, "not found" may not stay on.
        if (message.id == kShowUncertain && !controls.IsChecked(kShowUncertain)) {
            controls.SetChecked(kShowNotFound, false);
            return true;
        }
    }
    // Store runs only for the first key; the second goes back and leaves settings and setup as
    // they were.
    return frame::SoftKeys(Store, frame::GoBack)(services, message);
}

}  // namespace

frame::ScreenDefinition ReportOptionsScreen() {
    return {.number = frame::kScreenReportOptions,
            .name = "report options",
            .keepsTitleOverride = true,
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = Handle};
}

}  // namespace qarn::spectrum
