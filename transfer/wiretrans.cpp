#include "transfer/wiretrans.h"

#include <string>

#include "transfer/connection_keeper.h"
#include "transfer/post_exchange.h"
#include "transfer/status_icon.h"
#include "transfer/transfer_log.h"

namespace {

// Agent and object path are taken into buffers of 260 characters.
constexpr size_t kMaxTextUnits = 259;

constexpr int kIconFailed = 4;
constexpr int kIconSucceeded = 5;

// Module state, shared by every caller in the process; calls do not overlap.
ConnectionKeeper& Keeper() {
    static ConnectionKeeper keeper;
    return keeper;
}

std::string Utf8(const char16_t* text, size_t maxUnits = std::u16string::npos) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    const std::u16string_view units = std::u16string_view(text).substr(0, maxUnits);
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

extern "C" int32_t StartConnection(const char16_t* destination, uint32_t timeoutMs) {
    return Keeper().Start(destination, timeoutMs) ? 1 : 0;
}

extern "C" int32_t SendRecvBrowserData(const char16_t* agent, const char16_t* host,
                                       const char16_t* objectPath, const char16_t* requestFile,
                                       const char16_t* responseFile, const uint16_t* port) {
    TransferLog("SendRecvBrowserData");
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
    ShowTransferIcon(result == 0 ? kIconSucceeded : kIconFailed);
    return result;
}

extern "C" void Disconnect(void) {
    Keeper().Disconnect();
}
