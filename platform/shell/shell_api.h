#pragma once

// The small C API that the QarnIdentify executable exports for the libraries it
// loads (the reporting, transfer and GPS libraries). A library never links
// against the program: it looks the functions up with dlsym(RTLD_DEFAULT, ...)
// through QarnShell() below and works the same without them, only the icon or
// the message box is then missing. Every function may be called from any
// thread; the program carries it out on its user-interface thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Status icon owners: each library keeps its own icon on the menu bar.
enum {
    QARN_ICON_OWNER_GNSS = 1,      // fix icon of the GPS receiver library
    QARN_ICON_OWNER_TRANSFER = 2,  // transfer state icon of the HTTP transfer library
};

// Images of the program's strip of six 16x16 status images.
enum {
    QARN_ICON_NO_FIX = 1,
    QARN_ICON_FIX = 2,
    QARN_ICON_CONNECTING = 3,
    QARN_ICON_TRANSFER_FAILED = 4,
    QARN_ICON_TRANSFER_OK = 5,
};

// Message box styles and answers (the values of the handheld's message box).
enum {
    QARN_MB_OK = 0x00,
    QARN_MB_OKCANCEL = 0x01,
    QARN_MB_YESNO = 0x04,
    QARN_MB_ICONERROR = 0x10,
    QARN_MB_ICONQUESTION = 0x20,
    QARN_MB_ICONWARNING = 0x30,
    QARN_MB_ICONINFORMATION = 0x40,
};
enum {
    QARN_ID_OK = 1,
    QARN_ID_CANCEL = 2,
    QARN_ID_YES = 6,
    QARN_ID_NO = 7,
};

// Shows image (1 to 5) as the owner's status icon, replacing what the owner showed before.
typedef void (*QarnShellSetStatusIconFn)(int32_t owner, int32_t image);
// Removes the owner's status icon; nothing happens when it shows none.
typedef void (*QarnShellRemoveStatusIconFn)(int32_t owner);
// A modal message box owned by the main window; returns one of QARN_ID_*.
// Text and caption are zero-terminated UTF-16.
typedef int32_t (*QarnShellMessageBoxFn)(const char16_t* text, const char16_t* caption,
                                         uint32_t style);

#define QARN_SHELL_SET_STATUS_ICON "QarnShellSetStatusIcon"
#define QARN_SHELL_REMOVE_STATUS_ICON "QarnShellRemoveStatusIcon"
#define QARN_SHELL_MESSAGE_BOX "QarnShellMessageBox"

#ifdef __cplusplus
}  // extern "C"

#include <dlfcn.h>

// The program's shell functions as found in the running process; any of them may be null.
struct QarnShellApi {
    QarnShellSetStatusIconFn setStatusIcon = nullptr;
    QarnShellRemoveStatusIconFn removeStatusIcon = nullptr;
    QarnShellMessageBoxFn messageBox = nullptr;
};

inline QarnShellApi QarnShell() {
    QarnShellApi api;
    api.setStatusIcon =
        reinterpret_cast<QarnShellSetStatusIconFn>(dlsym(RTLD_DEFAULT, QARN_SHELL_SET_STATUS_ICON));
    api.removeStatusIcon = reinterpret_cast<QarnShellRemoveStatusIconFn>(
        dlsym(RTLD_DEFAULT, QARN_SHELL_REMOVE_STATUS_ICON));
    api.messageBox =
        reinterpret_cast<QarnShellMessageBoxFn>(dlsym(RTLD_DEFAULT, QARN_SHELL_MESSAGE_BOX));
    return api;
}
#endif
