#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qarn::link {

// The one operation through which every instrument command passes. The framed
// serial exchange implements it; tests script it.
class Exchanger {
  public:
    virtual ~Exchanger() = default;

    // Sends `command` framed for the instrument in use and waits up to
    // `timeoutMs` for its reply, with the link's retries. Gives the reply
    // payload lower-cased (it always ends in " crc"), or nothing on failure.
    virtual std::optional<std::string> Exchange(std::string_view command, int timeoutMs) = 0;
};

}  // namespace qarn::link
