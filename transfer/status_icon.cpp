/*
 * Changes the transfer icon through the shell's function table, fetched anew for each call; either
 * function may be null, and then that half of the change is skipped.
 */
#include "transfer/status_icon.h"

#include "platform/shell/shell_api.h"

namespace qarn::transfer {

void RemoveTransferIcon() {
    const QarnShellApi shell = QarnShell();
    if (shell.removeStatusIcon != nullptr) {
        shell.removeStatusIcon(QARN_ICON_OWNER_TRANSFER);
    }
}

void ShowTransferIcon(int image) {
    const QarnShellApi shell = QarnShell();
    if (shell.removeStatusIcon != nullptr) {
        shell.removeStatusIcon(QARN_ICON_OWNER_TRANSFER);
    }
    if (shell.setStatusIcon != nullptr) {
        shell.setStatusIcon(QARN_ICON_OWNER_TRANSFER, image);
    }
}

}  // namespace qarn::transfer
