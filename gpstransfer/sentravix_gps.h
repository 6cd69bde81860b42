#pragma once

// Exports of libSentravixGPS.so, the GPS data transfer: measurement records with
// the receiver's position, queued per day and sent to the ORNET server as XML-RPC
// calls "Sentravix.SendGPSData". Texts are zero-terminated UTF-16.
//
// Files: the day queue lives in "Sentravix" under the user's documents folder
// (QARN_DOCUMENTS_DIR when set, else XDG_DOCUMENTS_DIR of user-dirs.dirs, else
// ~/Documents); the request being built ("SendXML.xml") and the last reply
// ("ReceiveXML.xml") in the per-user state folder ($XDG_STATE_HOME, else
// ~/.local/state), beside the transfer log.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Keeps the arguments, reads "SOFTWARE\\Apps\\Quarvisten Ltd\\RIR_GPS data transfer"
// of the per-user registry, loads libWiretrans.so and libGnsslink.so from the running
// program's folder and opens the GPS receiver on `gpsPort`. `unused` and
// `sendInterval` are kept but not used. Returns 1 on success, 0 when a library or
// the receiver could not be opened (nothing of this call stays loaded then).
__attribute__((visibility("default"))) int32_t InitBrowserData_GPS(
    const char16_t* destination, const char16_t* deviceName, const char16_t* serverAddress,
    int32_t languageOffset, const char16_t* unused, const char16_t* password, void* mainWindow,
    uint32_t sendInterval, const char16_t* gpsPort);

// Connects, queues a new record when `newRecord` is set (the value, the code and the
// file at `filePath`, which may be null), then sends today's queue oldest first, one
// second apart. Returns 0 when everything queued for the day has gone (or the value is
// 0 without a file: nothing is built), -1 without a connection (the record stays
// queued), 1 when a record could not be built, a transfer failed (that record stays
// queued for the next call) or the server refused a record (that record is dropped).
__attribute__((visibility("default"))) int32_t StartSendData_GPS(uint32_t measurementValue,
                                                                 int32_t measurementCode,
                                                                 const char16_t* filePath,
                                                                 int32_t newRecord);

// Disconnects, closes the receiver and unloads both libraries. Returns 1.
__attribute__((visibility("default"))) int32_t CloseBrowserData_GPS(void);

typedef int32_t (*InitBrowserDataGpsFn)(const char16_t*, const char16_t*, const char16_t*, int32_t,
                                        const char16_t*, const char16_t*, void*, uint32_t,
                                        const char16_t*);
typedef int32_t (*StartSendDataGpsFn)(uint32_t, int32_t, const char16_t*, int32_t);
typedef int32_t (*CloseBrowserDataGpsFn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif
