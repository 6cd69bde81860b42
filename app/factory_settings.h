#pragma once

// "Factory settings" of the settings menu: the factory copies of the
// settings file and the setup file from the backup folder replace the
// program's own, and the instrument gets its factory settings image back.

#include "state/file_layout.h"
#include "state/program_state.h"

namespace qarn::state {
class SettingsFile;
}
namespace qarn::link {
struct InstrumentLink;
}

namespace qarn::app {

// Copies "IniSetting.ini" and "Identify.set" from the backup folder over the
// program's files and takes the copied settings into memory (so that the
// settings written at exit are the factory ones), then restores the
// instrument's factory image through the link. True when all of it worked;
// without a connected instrument the image cannot be restored.
bool RestoreFactorySettings(const state::FileLayout& layout, state::SettingsFile& settingsFile,
                            state::ProgramState& program, link::InstrumentLink* link);

}  // namespace qarn::app
