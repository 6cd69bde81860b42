/*
 * Defines the link log category, whose debug lines stay off unless a logging rule enables them,
 * and maps a LinkFailure to static text that callers never free.
 */
#include "link/exchange.h"

#include "link/link_log.h"

namespace qarn::link {

Q_LOGGING_CATEGORY(lcLink, "qarn.link", QtWarningMsg)

const char* FailureText(LinkFailure failure) {
    switch (failure) {
        case LinkFailure::kLinkDown:
            return "link down";
        case LinkFailure::kNoReply:
            return "no reply";
        case LinkFailure::kErrorReply:
            return "error reply";
        case LinkFailure::kUnexpectedReply:
            break;
    }
    return "unexpected reply";
}

}  // namespace qarn::link
