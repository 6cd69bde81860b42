// Fuzzer of the reply clean-up. Beyond not crashing: the text only shrinks, it
// ends at the input's first zero byte, and cleaning a cleaned text changes
// nothing (the clean-up repeats until nothing changes).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/reply_cleanup.h"

namespace qarn::browser {
namespace {

void CleanReply(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = CleanReplyText(input);
    if (cleaned.size() > input.size() || cleaned.find('\0') != std::string::npos ||
        CleanReplyText(cleaned) != cleaned) {
        std::abort();
    }
}

}  // namespace
}  // namespace qarn::browser

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::browser::CleanReply(data, size);
    return 0;
}
