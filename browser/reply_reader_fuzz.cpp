// Fuzzer of the reply reader: every input is a reply file of the RIR server.
// Beyond not crashing: a reply that is read has its form elements, unless it
// is a fault.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "browser/reply_reader.h"

namespace {

const std::filesystem::path& ReplyFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("reply-reader-fuzz-" + std::to_string(::getpid()) + ".xml");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(ReplyFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ReplySession session{"session", "Sentravix.Start"};
    Reply reply;
    if (ReadReply(ReplyFile(), session, reply) && !reply.isFault && reply.elements.empty()) {
        std::abort();
    }
    return 0;
}
