// About (21): the program's title, its version and the instrument in use.

#include "ui/frame/frame_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::frame {

namespace {

constexpr int kTextAbout = 40204;

bool Paint(Services& services) {
    const ScreenMachine& screens = services.Screens();
    // A non-empty title override wins; otherwise the default title is shown.
    const QString title =
        screens.TitleOverride().isEmpty() ? screens.DefaultTitle() : screens.TitleOverride();
    // The three arguments follow the order of the placeholders in the text: title, version, device
    // name. A translation of this text has to cope with that same order. The version and the
    // device name are stored as std strings, so each is converted to QString first.
    const QString text = kit::FormatText(
        services.Text(kTextAbout), {title, QString::fromStdString(ProgramVersion()),
                                    QString::fromStdU16String(services.Settings().deviceName)});
    // AddLabel returns a reference to the stored description, so the font and position set below
    // change the label itself; they come before BuildControls.
    kit::ControlDescription& label = services.Controls().AddLabel(kAboutLabel, text, 'c');
    label.font = kit::SharedFont(kit::kFont16Bold);
    label.left = 0;
    label.right = platform::kScreenWidth;
    label.top = label.bottom = 60;
    return services.BuildControls();
}

}  // namespace

std::string ProgramVersion() {
    return QARN_VERSION;
}

ScreenDefinition AboutScreen() {
    return {.number = kScreenAbout,
            .name = "about",
            .handler = ScreenHandler::kOkOnly,
            .menu = kit::OkOnlyKeys,
            .paint = Paint};
}

}  // namespace qarn::frame
