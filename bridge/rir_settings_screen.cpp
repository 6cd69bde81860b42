// RIR settings (39): the RIR switch and the server's address.

#include "bridge/bridge_screens.h"
#include "bridge/reporting_bridge.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"

namespace qarn::bridge {

namespace {

constexpr int kTextEnableRir = 40290;
constexpr int kTextServer = 40291;

// Lets the address be edited only while the box is checked. Paint and Handle both call it, so the
// field follows the box from the first display on.
void UpdateEnabling(frame::Services& services) {
    if (QWidget* address = services.Controls().ById(kRirAddressEdit))
        address->setEnabled(services.Controls().IsChecked(kRirEnableBox));
}

bool Paint(frame::Services& services) {
    kit::ScreenControls& controls = services.Controls();
    const state::Settings& settings = services.Settings();
    controls.AddField(kRirEnableBox, 'c', services.Text(kTextEnableRir));
    controls.AddLabel(kRirLabel, services.Text(kTextServer));
    controls.AddField(kRirAddressEdit, 'e', QString::fromStdU16String(settings.rirAddress));
    // The controls are declared above, built here and given their state below. UpdateEnabling
    // comes last because it reads the box that SetChecked has just set.
    const bool built = services.BuildControls();
    controls.SetChecked(kRirEnableBox, settings.enableRir != 0);
    UpdateEnabling(services);
    return built;
}

void Store(frame::Services& services) {
    state::Settings& settings = services.Settings();
    const kit::ScreenControls& controls = services.Controls();
    settings.enableRir = controls.IsChecked(kRirEnableBox) ? 1 : 0;
    // With the box unchecked the text in the field is dropped and the stored address stays, ready
    // for when RIR is switched on again.
    if (settings.enableRir)
        settings.rirAddress = controls.TextOf(kRirAddressEdit).trimmed().toStdU16String();
    services.SaveSettings();
    services.Screens().GoBack();
}

bool Handle(frame::Services& services, const platform::Message& message) {
    if (message.kind == platform::MessageKind::Command && message.id == kRirEnableBox) {
        UpdateEnabling(services);
        return true;
    }
    // Everything but the box goes to the soft keys. Settings are written only in Store, so leaving
    // by GoBack drops the edits.
    return frame::SoftKeys(Store, frame::GoBack)(services, message);
}

}  // namespace

frame::ScreenDefinition RirSettingsScreen() {
    return {.number = frame::kScreenRirSettings,
            .name = "RIR settings",
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = Handle};
}

}  // namespace qarn::bridge
