#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qarn::link {

// Why an exchange or a command gave no usable reply.
enum class LinkFailure {
    kLinkDown,         // the port is not connected or failed: callers set the instrument mode to 0
    kNoReply,          // time-out, or no valid reply after the attempts
    kErrorReply,       // the reply holds "error"
    kUnexpectedReply,  // the reply lacks the text the command expects
};

// "link down", "no reply", "error reply", "unexpected reply".
const char* FailureText(LinkFailure failure);

// A reply payload, or the reason there is none.
class Reply {
  public:
    Reply() = default;  // no reply
    Reply(std::nullopt_t) {}
    Reply(std::string payload) : m_payload(std::move(payload)) {}
    Reply(LinkFailure failure) : m_failure(failure) {}
    // An empty optional (a scripted exchange's nothing) is no reply.
    Reply(std::optional<std::string> payload) : m_payload(std::move(payload)) {}

    bool has_value() const { return m_payload.has_value(); }
    explicit operator bool() const { return has_value(); }
    const std::string& operator*() const { return *m_payload; }
    const std::string* operator->() const { return &*m_payload; }
    const std::string& value() const { return m_payload.value(); }
    // Why there is no payload (meaningless while there is one).
    LinkFailure Failure() const { return m_failure; }

    friend bool operator==(const Reply& reply, std::string_view text) {
        return reply.has_value() && *reply == text;
    }

  private:
    std::optional<std::string> m_payload;
    LinkFailure m_failure = LinkFailure::kNoReply;
};

// The one operation through which every instrument command passes. The framed
// serial exchange implements it; tests script it.
class Exchanger {
  public:
    virtual ~Exchanger() = default;

    // Sends `command` framed for the instrument in use and waits up to
    // `timeoutMs` for its reply, with the link's retries. Gives the reply
    // payload lower-cased (it always ends in " crc"), or kLinkDown when the
    // request could not be written, kNoReply when no valid reply came.
    virtual Reply Exchange(std::string_view command, int timeoutMs) = 0;
};

}  // namespace qarn::link
