/*
 * Cuts an address at its first colon and at the first slash after it, or at the first slash when
 * there is no colon. Parts the address does not have keep the defaults of ServerAddress.
 */
#include "browser/server_address.h"

namespace qarn::browser {

ServerAddress SplitServerAddress(std::u16string_view address) {
    ServerAddress out;
    const size_t colon = address.find(u':');
    // The search starts at the colon, so a slash in front of it stays in the host: "a/b:80" gives
    // host "a/b" and port 80.
    const size_t slash = address.find(u'/', colon == std::u16string_view::npos ? 0 : colon);
    const size_t hostEnd = colon != std::u16string_view::npos ? colon : slash;
    out.host = std::u16string(address.substr(0, hostEnd));
    if (slash != std::u16string_view::npos) {
        out.objectPath = std::u16string(address.substr(slash));
    }
    if (colon != std::u16string_view::npos) {
        const std::u16string_view digits = address.substr(
            colon + 1, slash == std::u16string_view::npos ? slash : slash - colon - 1);
        uint32_t port = 0;
        // Five digits come to 99999 at most, so a readable port cannot overflow before the range
        // check. Longer runs give 0 even with leading zeros, as "000080" does.
        bool readable = !digits.empty() && digits.size() <= 5;
        for (const char16_t c : digits) {
            readable = readable && c >= u'0' && c <= u'9';
            port = port * 10 + static_cast<uint32_t>(c - u'0');
        }
        out.port = readable && port <= 65535 ? static_cast<uint16_t>(port) : 0;
    }
    return out;
}

}  // namespace qarn::browser
