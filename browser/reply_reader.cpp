/*
 * Turns an XML-RPC reply file into a Reply and updates the ReplySession through XPath lookups.
 * ReadReply loads the document, settles a fault first, then takes the session fields and last the
 * form elements, each read by ReadElement. That order matters: a fault leaves the session alone,
 * while a reply without elements has already updated it. Text taken from nodes passes through
 * Utf8ToStoreText, and a lookup that throws for a bad query or lack of memory counts as finding
 * nothing.
 */
#include "browser/reply_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <new>

#include "browser/base64_file.h"
#include "browser/store_text.h"

namespace qarn::browser {

namespace {

// The text of a node as the DOM gives it: all its descendant text joined.
std::string NodeText(const pugi::xml_node& node) {
    static const pugi::xpath_query kStringValue("string(.)");
    try {
        return kStringValue.evaluate_string(pugi::xpath_node(node));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

pugi::xpath_node SelectFirst(const pugi::xpath_node& context, const char* query) {
    try {
        return context.node().select_node(query);
    } catch (const pugi::xpath_exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

pugi::xpath_node_set SelectAll(const pugi::xpath_node& context, const char* query) {
    try {
        return context.node().select_nodes(query);
    } catch (const pugi::xpath_exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Three outcomes: nullopt when the value member is absent or holds no typed element, Unset with
// empty text when the element is of another type, and otherwise the type with its text.
std::optional<TypedValue> SelectValue(const pugi::xpath_node& context) {
    const pugi::xpath_node found = SelectFirst(context, ".//member[name='value']/value/*");
    if (!found) {
        return std::nullopt;
    }
    TypedValue value;
    const std::string type = found.node().name();
    // Matched as parts of the element name: "int" is taken, while "i4" and "boolean" contain none
    // of the three words and stay Unset.
    if (type.find("string") != std::string::npos) {
        value.type = TypedValue::Type::String;
    } else if (type.find("int") != std::string::npos) {
        value.type = TypedValue::Type::Int;
    } else if (type.find("double") != std::string::npos) {
        value.type = TypedValue::Type::Double;
    }
    if (value.type != TypedValue::Type::Unset) {
        value.text = Utf8ToStoreText(NodeText(found.node()));
    }
    return value;
}

FormElement ReadElement(const pugi::xpath_node& element) {
    FormElement out;
    out.type = SelectText(element, ".//member[name='type']/value/string");
    out.name = SelectText(element, ".//member[name='name']/value/string");
    out.title = SelectText(element, ".//member[name='title']/value/string");
    out.value = SelectValue(element);
    out.buttonValue = SelectText(element, ".//member[name='value']/value/string");
    out.requiredInfo = SelectText(element, ".//member[name='required_info']/value/string");
    out.filter = SelectText(element, ".//member[name='filter']/value/string");
    // Selects something only where the value is an array of structs. The leading dot in the item
    // queries ties them to their own item; a bare // would search the whole document.
    for (const pugi::xpath_node& item :
         SelectAll(element, ".//member[name='value']/value/array/data/value/struct")) {
        ComboItem comboItem;
        comboItem.title = SelectText(item, ".//member[name='title']/value/string");
        comboItem.value = SelectValue(item);
        out.items.push_back(std::move(comboItem));
    }
    return out;
}

}  // namespace

bool LoadReplyDocument(const std::filesystem::path& path, pugi::xml_document& document,
                       uint64_t maxBytes) {
    // The error_code form reports a missing file as an error instead of throwing, and the size is
    // checked before the read so that an oversized file is not loaded into memory. A size of
    // exactly maxBytes is accepted.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > maxBytes) {
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        return false;
    }
    // parse_default leaves out parse_doctype: a DOCTYPE is skipped, never
    // interpreted, and unknown entity references stay plain text.
    const pugi::xml_parse_result result =
        document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    return static_cast<bool>(result);
}

std::optional<std::string> SelectText(const pugi::xpath_node& context, const char* query) {
    const pugi::xpath_node found = SelectFirst(context, query);
    if (!found) {
        return std::nullopt;
    }
    return Utf8ToStoreText(found.attribute() ? std::string(found.attribute().value())
                                             : NodeText(found.node()));
}

int32_t DecimalOr(const std::optional<std::string>& text, int32_t fallback) {
    if (!text) {
        return fallback;
    }
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) {
        ++begin;
    }
    // from_chars takes a minus sign but no plus, so one plus is stepped over here.
    if (begin < end && *begin == '+') {
        ++begin;
    }
    int32_t value = 0;
    const auto [rest, error] = std::from_chars(begin, end, value);
    // Characters after the digits are ignored: " +30s" gives 30. No digits, or a number beyond
    // int32_t such as 3000000000, gives the fallback.
    return error == std::errc() && rest != begin ? value : fallback;
}

bool ReadReply(const std::filesystem::path& path, ReplySession& session, Reply& reply,
               uint64_t maxBytes) {
    // Cleared before anything can fail, so no field of an earlier reply survives. The session is
    // not cleared, because its fields carry over between replies.
    reply = Reply{};
    pugi::xml_document document;
    if (!LoadReplyDocument(path, document, maxBytes)) {
        return false;
    }
    const pugi::xpath_node root(document);
    if (SelectFirst(root, "/methodResponse/fault")) {
        reply.isFault = true;
        reply.faultCode = DecimalOr(SelectText(root, "//member[name='faultCode']/value/int"), 0);
        // A missing text becomes a single blank, not an empty string.
        reply.faultText =
            SelectText(root, "//member[name='faultString']/value/string").value_or(" ");
        reply.reload = 0;
        return true;
    }
    if (auto sessionId = SelectText(root, "//member[name='session_id']/value/string")) {
        session.sessionId = std::move(*sessionId);
    }
    if (auto method = SelectText(root, "//member[name='function']/value/string")) {
        session.method = std::move(*method);
    }
    reply.reload = DecimalOr(SelectText(root, "//member[name='reload']/value/int"), 0);

    // Only the first member's name decides the selection mode, and "multi" may stand anywhere in
    // it in upper or lower case. The elements below come from all members of the data struct.
    const auto firstDataMember = SelectText(root, "//member[name='data']/value/struct/member/name");
    if (!firstDataMember) {
        return false;
    }
    std::string lowered = *firstDataMember;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    reply.multiSelection = lowered.find("multi") != std::string::npos;
    for (const pugi::xpath_node& element : SelectAll(
             root, "//member[name='data']/value/struct/member/value/array/data/value/struct")) {
        reply.elements.push_back(ReadElement(element));
    }
    return !reply.elements.empty();
}

}  // namespace qarn::browser
