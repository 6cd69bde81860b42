// Fuzzer of the registry store file's reader: every input is the file's text.
// Beyond not crashing: what was read is written and read again without a
// damaged line and as the same keys and values, and writing those gives the
// same text again.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/registry_file.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::platform {
namespace {

void ReadRegistryText(std::string_view text) {
    const RegistryText read = ParseRegistryText(text);
    const std::string written = FormatRegistryText(read.keys);
    const RegistryText again = ParseRegistryText(written);
    test::FuzzCheck(again.damagedLines == 0 && again.keys == read.keys);
    test::FuzzCheck(FormatRegistryText(again.keys) == written);
}

}  // namespace
}  // namespace qarn::platform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::platform::ReadRegistryText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
