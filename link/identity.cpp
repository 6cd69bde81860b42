/*
 * Sends one identity command and maps a marker in the answer to a kind constant; substring search
 * makes surrounding text, such as a trailing crc, harmless.
 */
#include "link/identity.h"

#include <string>

#include "state/program_state.h"

namespace {
constexpr int kIdentityTimeoutMs = 2000;
}

int QueryIdentity(Exchanger& exchange) {
    const auto reply = exchange.Exchange("id", kIdentityTimeoutMs);
    // The missing reply is tested first, because find would dereference it.
    if (!reply || reply->find("error") != std::string::npos) {
        return kKindNone;
    }
    // "id=g " with its space does not match "id=gn ", so the order does not matter.
    if (reply->find("id=g ") != std::string::npos) {
        return kKindGamma;
    }
    if (reply->find("id=gn ") != std::string::npos) {
        return kKindGammaNeutron;
    }
    if (reply->find("id=gm ") != std::string::npos) {
        if (Program().settings.programMode == kSimpleMode) {
            Program().settings.programMode = kAdvancedMode;
        }
        return kKindGm;
    }
    return kKindNone;
}
