#include "app/factory_settings.h"

#include <system_error>

#include "link/commands.h"
#include "link/instrument_link.h"
#include "link/settings_image.h"
#include "platform/text/text8.h"
#include "state/program_state.h"
#include "state/settings_file.h"

namespace qarn::app {

namespace fs = std::filesystem;

namespace {

bool CopyOver(const fs::path& from, const fs::path& to) {
    std::error_code error;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

}  // namespace

bool RestoreFactorySettings(const state::FileLayout& layout, state::SettingsFile& settingsFile,
                            state::ProgramState& program, link::InstrumentLink* link) {
    const fs::path backupSettings = layout.backupFolder / layout.settingsFile.filename();
    const fs::path backupSetup = layout.backupFolder / layout.identifySetup.filename();
    if (!CopyOver(backupSettings, layout.settingsFile) ||
        !CopyOver(backupSetup, layout.identifySetup))
        return false;

    // The instrument in use and the list of instruments stay: the frames name
    // the instrument, and the user's instruments are no factory setting.
    const std::u16string deviceName = program.settings.deviceName;
    const std::u16string deviceList = program.settings.deviceList;
    settingsFile.LoadSettings(program.settings);
    program.settings.deviceName = deviceName;
    program.settings.deviceList = deviceList;
    StoreProgramPaths(layout, program.settings);
    // On disk at once: a program that ends without its exit must not find
    // the factory's empty list at its next start.
    settingsFile.SaveSettings(program.settings);

    if (!link || program.instrumentKind == state::kKindNone)
        return false;
    link::InstrumentCommands commands = link->Commands();
    link::SettingsImage image(commands, layout.backupFolder, platform::ToText8(deviceName));
    link::InstrumentSettings restored;
    return image.RestoreFactory(restored);
}

}  // namespace qarn::app
