/*
 * Exposes one process-wide transfer through three C functions. Each converts its arguments where
 * needed, takes the lock and forwards the call, so initialising, sending and closing never
 * overlap. Init has to succeed before sending can work.
 */
#include "gpstransfer/sentravix_gps.h"

#include <mutex>

#include "gpstransfer/gps_transfer.h"

namespace qarn::gpstransfer {
namespace {

// The caller keeps its calls apart; the lock makes sure of it.
std::mutex transferLock;

// Never destroyed: at exit the libraries it loaded may be gone before it.
GpsTransfer& Transfer() {
    // Built on the first call, not when the library is loaded.
    static GpsTransfer* transfer = new GpsTransfer;
    return *transfer;
}

// Lets callers pass null for any text; constructing a string from null would be undefined.
std::u16string Text(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace
}  // namespace qarn::gpstransfer

extern "C" int32_t InitBrowserData_GPS(const char16_t* destination, const char16_t* deviceName,
                                       const char16_t* serverAddress, int32_t languageOffset,
                                       const char16_t* unused, const char16_t* password,
                                       void* mainWindow, uint32_t sendInterval,
                                       const char16_t* gpsPort) {
    // The texts are copied before the lock is taken, so it is held only for the Init itself.
    qarn::gpstransfer::GpsTransferSettings settings;
    settings.destination = qarn::gpstransfer::Text(destination);
    settings.deviceName = qarn::gpstransfer::Text(deviceName);
    settings.serverAddress = qarn::gpstransfer::Text(serverAddress);
    settings.languageOffset = languageOffset;
    settings.unused = qarn::gpstransfer::Text(unused);
    settings.password = qarn::gpstransfer::Text(password);
    settings.mainWindow = mainWindow;
    settings.sendInterval = sendInterval;
    settings.gpsPort = qarn::gpstransfer::Text(gpsPort);
    const std::lock_guard lock(qarn::gpstransfer::transferLock);
    return qarn::gpstransfer::Transfer().Init(settings) ? 1 : 0;
}

extern "C" int32_t StartSendData_GPS(uint32_t measurementValue, int32_t measurementCode,
                                     const char16_t* filePath, int32_t newRecord) {
    // Held for the whole send, pauses included, so a close from another thread waits until it
    // ends.
    const std::lock_guard lock(qarn::gpstransfer::transferLock);
    return qarn::gpstransfer::Transfer().StartSend(measurementValue, measurementCode, filePath,
                                                   newRecord != 0);
}

extern "C" int32_t CloseBrowserData_GPS(void) {
    const std::lock_guard lock(qarn::gpstransfer::transferLock);
    // The object itself stays, ready for another Init.
    qarn::gpstransfer::Transfer().Close();
    return 1;
}
