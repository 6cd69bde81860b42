/*
 * Judges a reply in stages: the file is cleaned, parsed and searched for a fault, and each stage
 * that fails returns the verdict as it stands, refused by default. A reply without a fault is
 * accepted whatever its value.
 */
#include "gpstransfer/reply_check.h"

#include <optional>

#include <pugixml.hpp>

#include "browser/reply_cleanup.h"
#include "browser/reply_reader.h"

namespace qarn::gpstransfer {

namespace {

bool IsAcceptedFaultCode(int32_t code) {
    return code == 0 || code == 102 || code == 103;
}

}  // namespace

ReplyVerdict CheckGpsReply(const std::filesystem::path& replyFile) {
    ReplyVerdict verdict;
    if (!qarn::browser::CleanReplyFile(replyFile)) {
        return verdict;
    }
    pugi::xml_document document;
    if (!qarn::browser::LoadReplyDocument(replyFile, document)) {
        return verdict;
    }
    const pugi::xpath_node root(document);
    if (!qarn::browser::SelectText(root, "/methodResponse/fault")) {
        // The value ("/methodResponse/params/param/value/i4") carries nothing we use.
        verdict.accepted = true;
        return verdict;
    }
    // XML-RPC has two names for the same integer type, so both are tried.
    auto code = qarn::browser::SelectText(root, "//member[name='faultCode']/value/int");
    if (!code) {
        code = qarn::browser::SelectText(root, "//member[name='faultCode']/value/i4");
    }
    // A missing or unreadable code becomes 0 and therefore counts as accepted.
    verdict.faultCode = qarn::browser::DecimalOr(code, 0);
    if (IsAcceptedFaultCode(verdict.faultCode)) {
        verdict.accepted = true;
        return verdict;
    }
    // XML-RPC allows a string without its type element; then the value's own text is used.
    auto text = qarn::browser::SelectText(root, "//member[name='faultString']/value/string");
    if (!text) {
        text = qarn::browser::SelectText(root, "//member[name='faultString']/value");
    }
    verdict.fault = true;
    verdict.faultText = text.value_or(std::string());
    return verdict;
}

}  // namespace qarn::gpstransfer
