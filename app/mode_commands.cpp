#include "app/mode_commands.h"

#include "app/screens.h"
#include "app/worker_wait.h"
#include "state/program_state.h"
#include "ui/kit/menu_bar.h"

bool ModeCommand(int command) {
    switch (command) {
        case kCmdSettings:
        case kCmdExit:
        case kCmdAbout:
        case kCmdAdvancedMode:
        case kCmdSimpleMode:
            break;
        default:
            // The measurement, spectrum, history and RIR commands come with their screens.
            return false;
    }
    // No command may change screens under a running identification.
    CancelAndWait(IdentificationWorker());
    switch (command) {
        case kCmdSettings:
            Open(kScreenSettingsMenu);
            break;
        case kCmdExit:
            RequestExit(true);
            break;
        case kCmdAbout:
            Open(kScreenAbout);
            break;
        case kCmdAdvancedMode:
            Open(kScreenPassword);
            break;
        case kCmdSimpleMode:
            Program().settings.programMode = kSimpleMode;
            Open(kScreenSearch);
            break;
    }
    return true;
}
