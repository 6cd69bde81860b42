// Sound and vibration (15): the instrument's sound and vibration switches
// and the computer's own alarm sound ("PDA sound").

#include "link/commands.h"
#include "measure/measure_controls.h"
#include "measure/measure_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/frame/soft_keys.h"

namespace qarn::measure {

namespace {

using frame::Services;

constexpr int kTextSound = 40192;     // "Sound"
constexpr int kTextVibro = 40193;     // "Vibro"
constexpr int kTextPdaSound = 40194;  // "PDA sound"
constexpr int kTextOn = 40195;
constexpr int kTextOff = 40196;

// The caption names both positions and is the same whether the switch is on or off; the check mark
// carries the state.
QString BoxText(const Services& services, int nameText) {
    return services.Text(nameText) + ' ' + services.Text(kTextOn) + '/' + services.Text(kTextOff);
}

// The instrument's switches as it has them now.
void ReadSwitches(Services& services) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    // Without a connection the settings keep their last values, and the screen shows those.
    if (!commands || !services.Connected())
        return;
    state::Settings& settings = services.Settings();
    // The condition tests whether a value was read, not whether it is true, so a switch that is
    // off is stored too. A failed read leaves its own setting alone and does not stop the other.
    if (const std::optional<bool> sound = commands->ReadSound())
        settings.mySound = *sound;
    if (const std::optional<bool> vibro = commands->ReadVibro())
        settings.vibro = *vibro;
}

bool Paint(Services& services) {
    // Comes first, so that the boxes below are checked from what the instrument has just reported.
    ReadSwitches(services);
    const state::Settings& settings = services.Settings();
    kit::ScreenControls& controls = services.Controls();
    controls.AddField(kSoundBox, 'c', BoxText(services, kTextSound));
    controls.AddField(kVibroBox, 'c', BoxText(services, kTextVibro));
    controls.AddField(kPdaSoundBox, 'c', BoxText(services, kTextPdaSound));
    const bool built = services.BuildControls();
    controls.SetChecked(kSoundBox, settings.mySound != 0);
    controls.SetChecked(kVibroBox, settings.vibro != 0);
    controls.SetChecked(kPdaSoundBox, settings.ppcSound != 0);
    return built;
}

void Accept(Services& services) {
    state::Settings& settings = services.Settings();
    const kit::ScreenControls& controls = services.Controls();
    // Without a connection the sound and vibration boxes are ignored and their settings stay as
    // they were. The PDA sound below needs no instrument and is always taken over.
    if (std::optional<link::InstrumentCommands> commands = services.Commands();
        commands && services.Connected()) {
        settings.mySound = controls.IsChecked(kSoundBox);
        settings.vibro = controls.IsChecked(kVibroBox);
        commands->PutSound(settings.mySound != 0);
        commands->PutVibro(settings.vibro != 0);
    }
    settings.ppcSound = controls.IsChecked(kPdaSoundBox);
    services.SaveSettings();
    services.Screens().GoBack();
}

}  // namespace

// Cancel only goes back. The switch values that Paint read from the instrument remain in the
// settings in memory, since they were never part of the user's edit.
frame::ScreenDefinition SoundScreen() {
    return {.number = frame::kScreenSound,
            .name = "sound and vibration",
            .handler = frame::ScreenHandler::kSound,
            .menu = kit::OkCancelKeys,
            .paint = Paint,
            .handle = frame::SoftKeys(Accept, frame::GoBack)};
}

}  // namespace qarn::measure
