/*
 * The exported C functions of the library, which pass their work to one shared ConnectionKeeper
 * and to PostRequestFile. StartConnection gives the keeper the time-out that a later
 * SendRecvBrowserData reads back from it. SendRecv turns the UTF-16 arguments into a PostTarget
 * and shows the outcome as an icon.
 */
#include "transfer/wiretrans.h"

#include <string>

#include "platform/text/text8.h"
#include "transfer/connection_keeper.h"
#include "transfer/post_exchange.h"
#include "transfer/status_icon.h"
#include "transfer/transfer_log.h"

namespace qarn::transfer {
namespace {

// Agent and object path are taken into buffers of 260 characters.
constexpr size_t kMaxTextUnits = 259;

constexpr int kIconFailed = 4;
constexpr int kIconSucceeded = 5;

// Module state, shared by every caller in the process; calls do not overlap.
ConnectionKeeper& Keeper() {
    // Built on first use and kept for the life of the library, so its state carries over from call
    // to call.
    static ConnectionKeeper keeper;
    return keeper;
}

// Null gives an empty string. The limit counts UTF-16 units before the conversion, so the UTF-8
// result may have more bytes than maxUnits.
std::string Utf8(const char16_t* text, size_t maxUnits = std::u16string::npos) {
    return text == nullptr ? std::string()
                           : qarn::platform::ToText8(std::u16string_view(text).substr(0, maxUnits));
}

int32_t SendRecv(const char16_t* agent, const char16_t* host, const char16_t* objectPath,
                 const char16_t* requestFile, const char16_t* responseFile, const uint16_t* port) {
    TransferLog("SendRecvBrowserData");
    // Returns before the icon is touched: a call without its arguments leaves the last state
    // showing.
    if (host == nullptr || requestFile == nullptr || responseFile == nullptr) {
        return -1;
    }
    PostTarget target;
    target.agent = Utf8(agent, kMaxTextUnits);
    target.host = Utf8(host);
    target.objectPath = Utf8(objectPath, kMaxTextUnits);
    // Port 0 stands for the service's default port, as it did for the handheld's HTTP client.
    target.port = port != nullptr && *port != 0 ? *port : 80;
    target.requestFile = Utf8(requestFile);
    target.responseFile = Utf8(responseFile);
    const int32_t result = PostRequestFile(target, Keeper().TimeoutMs());
    // Any result other than 0, whether negative, errno or libcurl, shows as failed.
    ShowTransferIcon(result == 0 ? kIconSucceeded : kIconFailed);
    return result;
}

}  // namespace
}  // namespace qarn::transfer

extern "C" int32_t StartConnection(const char16_t* destination, uint32_t timeoutMs) {
    return qarn::transfer::Keeper().Start(destination, timeoutMs) ? 1 : 0;
}

extern "C" int32_t SendRecvBrowserData(const char16_t* agent, const char16_t* host,
                                       const char16_t* objectPath, const char16_t* requestFile,
                                       const char16_t* responseFile, const uint16_t* port) {
    return qarn::transfer::SendRecv(agent, host, objectPath, requestFile, responseFile, port);
}

extern "C" void Disconnect(void) {
    qarn::transfer::Keeper().Disconnect();
}
