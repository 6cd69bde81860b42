#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qarn::browser {

// Takes a reply of the RIR server apart with the XPath queries of the reply
// envelope. Texts come back as 8-bit store text. Turning the form elements into
// nodes and controls is the browser's.

// Replies are refused above this size, so that a server cannot exhaust memory.
constexpr uint64_t kMaxReplyBytes = 16u * 1024u * 1024u;

// Loads a reply file into `document`: at most `maxBytes`, no document type
// declaration processed and no external entity fetched (the parser has
// neither), only the five predefined entities and character references.
bool LoadReplyDocument(const std::filesystem::path& path, pugi::xml_document& document,
                       uint64_t maxBytes = kMaxReplyBytes);

// Text of the first node an XPath query selects on `context`; nothing when it
// selects none.
std::optional<std::string> SelectText(const pugi::xpath_node& context, const char* query);

// A decimal text as the reply carries it (leading blanks and "+" allowed);
// `fallback` when there is none or it does not read.
int32_t DecimalOr(const std::optional<std::string>& text, int32_t fallback);

// A value as the reply types it: the element name of the first child of
// <value> says the type; only strings, ints and doubles are taken.
struct TypedValue {
    enum class Type { Unset, String, Int, Double };
    Type type = Type::Unset;
    std::string text;  // empty when unset
};

struct ComboItem {
    std::optional<std::string> title;
    std::optional<TypedValue> value;  // present when the item has a value at all
};

// One element of the form, with every member the queries take; a member the
// reply does not carry stays empty (nullopt).
struct FormElement {
    std::optional<std::string> type;
    std::optional<std::string> name;
    std::optional<std::string> title;
    std::optional<TypedValue> value;
    std::optional<std::string> buttonValue;   // the method a button calls
    std::optional<std::string> requiredInfo;  // what an edit box asks for
    std::optional<std::string> filter;        // of an identify edit box
    std::vector<ComboItem> items;             // of a combo box
};

// What the session keeps from reply to reply; a reply that does not carry a
// field leaves it as it was.
struct ReplySession {
    std::string sessionId;
    std::string method;
};

struct Reply {
    bool isFault = false;
    int32_t faultCode = 0;
    std::string faultText;
    int32_t reload = 0;  // seconds; 0 when absent
    bool multiSelection = false;
    std::vector<FormElement> elements;
};

// Reads the reply file. A fault is a success with isFault set (nothing else is
// taken). Otherwise the session identifier and method are kept in `session`
// when the reply carries them, and the reply must hold a "data" member with at
// least one element: a reply without succeeds in updating the session but
// fails. Fails also when the file cannot be loaded.
bool ReadReply(const std::filesystem::path& path, ReplySession& session, Reply& reply,
               uint64_t maxBytes = kMaxReplyBytes);

}  // namespace qarn::browser
