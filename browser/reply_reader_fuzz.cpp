// Fuzzer of the reply reader: every input is a reply file of the RIR server.
// Beyond not crashing: a reply that is read has its form elements, unless it
// is a fault.

#include <cstdint>
#include <cstdlib>

#include "browser/reply_reader.h"
#include "tests/fuzz/input_file.h"

namespace qarn::browser {
namespace {

void ReadReplyFile(const uint8_t* data, size_t size) {
    const auto file = test::WriteFuzzInputFile("reply-reader-fuzz.xml", data, size);
    ReplySession session{"session", "Sentravix.Start"};
    Reply reply;
    if (ReadReply(file, session, reply) && !reply.isFault && reply.elements.empty()) {
        std::abort();
    }
}

}  // namespace
}  // namespace qarn::browser

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::browser::ReadReplyFile(data, size);
    return 0;
}
