// Fuzzer of the instrument list: every input is the stored "Device list"
// (8-bit text as the settings file holds it), whose names are listed and each
// taken out of the list in turn. Beyond not crashing: a listed name is a
// non-empty line; taking a name out removes exactly its first whole line and
// leaves the other names in order, and a name that is not taken out leaves the
// list as it was.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "measure/instrument_list.h"
#include "platform/text/text8.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::measure {
namespace {

void ReadInstrumentList(const uint8_t* data, size_t size) {
    const std::u16string list =
        platform::FromText8(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<std::u16string> names = InstrumentNames(list);
    for (const std::u16string& name : names) {
        test::FuzzCheck(!name.empty() && name.find(u"\r\n") == std::u16string::npos);
        std::u16string shorter = list;
        if (!RemoveInstrument(shorter, name)) {
            test::FuzzCheck(shorter == list);
            // Only the last line, without its CR LF, or a name of one character stays.
            test::FuzzCheck(name.size() < 2 || list.ends_with(name));
            continue;
        }
        test::FuzzCheck(shorter.size() == list.size() - name.size());
        std::vector<std::u16string> expected = names;
        expected.erase(std::find(expected.begin(), expected.end(), name));
        test::FuzzCheck(InstrumentNames(shorter) == expected);
    }
    // A name that is not a whole line takes nothing out.
    std::u16string unchanged = list;
    if (!names.empty() && names.front().size() > 2) {
        const std::u16string part = names.front().substr(1);
        if (std::find(names.begin(), names.end(), part) == names.end()) {
            test::FuzzCheck(!RemoveInstrument(unchanged, part) && unchanged == list);
        }
    }
}

}  // namespace
}  // namespace qarn::measure

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::measure::ReadInstrumentList(data, size);
    return 0;
}
