#pragma once

// The shell API that the program exports to the libraries it loads
// (platform/shell/shell_api.h): the status icon and a message box owned by
// the main window, callable from any thread and carried out on the
// user-interface thread.

#include <cstdint>

#include "platform/shell/shell_api.h"

namespace qarn::platform {
class MainWindow;
}

namespace qarn::app {

// The window whose menu bar and message boxes the exports use; null unbinds.
// Called on the user-interface thread.
void BindShellWindow(platform::MainWindow* window);

}  // namespace qarn::app

extern "C" {
__attribute__((visibility("default"))) void QarnShellSetStatusIcon(int32_t owner, int32_t image);
__attribute__((visibility("default"))) void QarnShellRemoveStatusIcon(int32_t owner);
__attribute__((visibility("default"))) int32_t QarnShellMessageBox(const char16_t* text,
                                                                   const char16_t* caption,
                                                                   uint32_t style);
}
