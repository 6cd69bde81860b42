// The identification report (32): the library's report in full, read-only,
// filling the screen. OK goes back.

#include "platform/gui/main_window.h"
#include "spectrum/identification.h"
#include "spectrum/identification_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

namespace {

// Shows the last identification report in one text field that covers the client area. The text is
// fetched at each paint, so the screen keeps no state of its own.
constexpr int kReportText = 60530;

bool Paint(frame::Services& services) {
    // Only a view of the report; the field below gets its own converted copy, with each CR LF pair
    // turned into a single LF.
    const std::u16string_view report = IdentificationOf(services).LastReport();
    kit::ControlDescription& text = services.Controls().AddField(
        kReportText, 'i', QString::fromStdU16String(std::u16string(report)).replace("\r\n", "\n"));
    text.right = platform::kScreenWidth;
    text.bottom = platform::kClientHeight;
    // Focus is set only after a successful build, when the control can be looked up.
    if (!services.BuildControls())
        return false;
    if (QWidget* control = services.Controls().ById(kReportText))
        control->setFocus();
    return true;
}

}  // namespace

// No handle function is given; the kOkOnly handler is chosen instead.
frame::ScreenDefinition ReportScreen() {
    return {.number = frame::kScreenReport,
            .name = "identification report",
            .keepsTitleOverride = true,
            .handler = frame::ScreenHandler::kOkOnly,
            .menu = kit::OkOnlyKeys,
            .paint = Paint};
}

}  // namespace qarn::spectrum
