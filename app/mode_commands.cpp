#include "app/mode_commands.h"

#include "app/screens.h"
#include "app/worker_wait.h"
#include "state/program_state.h"
#include "ui/kit/menu_bar.h"

namespace qarn::app {

bool ModeCommand(int command) {
    switch (command) {
        case kit::kCmdSettings:
        case kit::kCmdExit:
        case kit::kCmdAbout:
        case kit::kCmdAdvancedMode:
        case kit::kCmdSimpleMode:
            break;
        default:
            // The measurement, spectrum, history and RIR commands come with their screens.
            return false;
    }
    // No command may change screens under a running identification.
    CancelAndWait(IdentificationWorker());
    switch (command) {
        case kit::kCmdSettings:
            Open(kScreenSettingsMenu);
            break;
        case kit::kCmdExit:
            RequestExit(true);
            break;
        case kit::kCmdAbout:
            Open(kScreenAbout);
            break;
        case kit::kCmdAdvancedMode:
            Open(kScreenPassword);
            break;
        case kit::kCmdSimpleMode:
            state::Program().settings.programMode = state::kSimpleMode;
            Open(kScreenSearch);
            break;
    }
    return true;
}

}  // namespace qarn::app
