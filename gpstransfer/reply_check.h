#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qarn::gpstransfer {

// What the ORNET server said to one record: an i4 result, or a fault. Fault codes
// 0, 102 and 103 count as accepted (the server has the record already or does not
// need it).

struct ReplyVerdict {
    bool accepted = false;
    // A fault the user is to be told of: set only for a refusal by fault code.
    bool fault = false;
    int32_t faultCode = 0;
    std::string faultText;  // 8-bit store text
};

// Cleans the reply file up in place and reads it. A reply that cannot be read,
// rewritten or parsed is refused without a fault.
ReplyVerdict CheckGpsReply(const std::filesystem::path& replyFile);

}  // namespace qarn::gpstransfer
