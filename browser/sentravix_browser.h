#pragma once

// Exports of libSentravixBrowserDll.so, the RIR browser: a modal window over the
// program's main window in which the RIR server leads the user through forms.
// Texts are zero-terminated UTF-16. Every call is made in the user-interface
// thread of the program's QApplication; the library makes no application
// object of its own.
//
// Files: the node store "MyHeap.dat", the request "SendData.xml" and the replies
// of the current login ("Cache/Data<n>.xml") in the working folder: the
// program's folder mirrored below $XDG_DATA_HOME when the program is installed
// below its prefix, else the per-user state folder ($XDG_STATE_HOME, else
// ~/.local/state), which also holds the attachment being sent ("file.tmp").
// Registry (per-user store): "SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser", and
// "SOFTWARE\\hp\\hpcamapp" for the camera command and its photos.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reads the registry, lays out the working folder (emptying the reply cache and
// re-creating the node store) and loads libWiretrans.so from the running
// program's folder. `unused` is ignored; a non-empty `password` replaces the
// stored one. Returns 1 on success, 0 on failure (errno ENOENT when
// libWiretrans.so is missing). Call once before StartBrowser.
__attribute__((visibility("default"))) int32_t InitBrowserData(
    const char16_t* destination, const char16_t* deviceName, const char16_t* serverAddress,
    int32_t languageOffset, const char16_t* unused, const char16_t* password);

// Runs the browser window modally. `buffer` holds 520 characters and is the
// caller's; `mode` says on entry what it holds: 0 nothing, 1 a measurement
// result, 2 the path of a spectrum file, 3 an identification result (each is
// put into the form). Returns 0 when the window cannot be made; otherwise 1,
// with `mode` set to 0 when the server asks the caller for data (`buffer` then
// holds "measure", "spectrum" or "identify") or to 1 when the user left the
// browser (the next call connects and logs in again).
__attribute__((visibility("default"))) int32_t StartBrowser(char16_t* buffer, int32_t* mode);

// Disconnects, releases the form and the node store and unloads libWiretrans.so.
// Returns 1.
__attribute__((visibility("default"))) int32_t CloseBrowserData(void);

typedef int32_t (*InitBrowserDataFn)(const char16_t*, const char16_t*, const char16_t*, int32_t,
                                     const char16_t*, const char16_t*);
typedef int32_t (*StartBrowserFn)(char16_t*, int32_t*);
typedef int32_t (*CloseBrowserDataFn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif
