// Fuzzer of the GPS transfer's reply check (clean-up in place, then the fault
// queries): every input is a reply file of the ORNET server. Beyond not
// crashing: only a refusal by fault code carries a fault to show.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gpstransfer/reply_check.h"

namespace qarn::gpstransfer {
namespace {

const std::filesystem::path& ReplyFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("gps-reply-fuzz-" + std::to_string(::getpid()) + ".xml");
    return path;
}

}  // namespace
}  // namespace qarn::gpstransfer

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace gps = qarn::gpstransfer;
    {
        std::ofstream out(gps::ReplyFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const gps::ReplyVerdict verdict = gps::CheckGpsReply(gps::ReplyFile());
    if (verdict.fault && (verdict.accepted || verdict.faultCode == 0 || verdict.faultCode == 102 ||
                          verdict.faultCode == 103)) {
        std::abort();
    }
    return 0;
}
