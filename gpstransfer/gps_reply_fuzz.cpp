// Fuzzer of the GPS transfer's reply check (clean-up in place, then the fault
// queries): every input is a reply file of the ORNET server. Beyond not
// crashing: only a refusal by fault code carries a fault to show.

#include <cstdint>
#include <cstdlib>

#include "gpstransfer/reply_check.h"
#include "tests/fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace gps = qarn::gpstransfer;
    const gps::ReplyVerdict verdict =
        gps::CheckGpsReply(qarn::test::WriteFuzzInputFile("gps-reply-fuzz.xml", data, size));
    if (verdict.fault && (verdict.accepted || verdict.faultCode == 0 || verdict.faultCode == 102 ||
                          verdict.faultCode == 103)) {
        std::abort();
    }
    return 0;
}
