// Fuzzer of the identification report's reader: every input is a report as
// the library writes it (UTF-8 here, UTF-16 in the program), read for its
// nuclides, which then go through the quick identification's list of
// reported nuclides as successive runs do. Beyond not crashing: every name is
// short, has no blanks and no "Bg", and the list keeps its bound and form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text8.h"
#include "spectrum/identification_report.h"
#include "spectrum/reported_nuclides.h"
#include "spectrum/spectrum_state.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::spectrum {
namespace {

void CheckList(const std::u16string& list) {
    test::FuzzCheck(list.size() <= kReportedNuclidesLimit);
    test::FuzzCheck(list.empty() || list.back() == u';');
}

void ReadReport(const uint8_t* data, size_t size) {
    const std::u16string report =
        platform::FromText8(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<IdentifiedNuclide> nuclides = ParseIdentifiedNuclides(report);
    for (const IdentifiedNuclide& nuclide : nuclides) {
        test::FuzzCheck(nuclide.name.size() <= kNuclideNameLimit);
        test::FuzzCheck(nuclide.name.find(u' ') == std::u16string::npos);
        test::FuzzCheck(nuclide.name.find(u"Bg") == std::u16string::npos);
    }
    FromCalibrationLine(report);

    // Three runs with the same result, then one with none.
    std::u16string list;
    for (int run = 0; run < 3; ++run) {
        PruneReportedList(list, nuclides);
        for (const IdentifiedNuclide& nuclide : nuclides)
            ShouldShow(list, nuclide);
        CheckList(list);
    }
    PruneReportedList(list, {});
    test::FuzzCheck(list.empty());
}

}  // namespace
}  // namespace qarn::spectrum

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::spectrum::ReadReport(data, size);
    return 0;
}
