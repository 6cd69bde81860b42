// Fuzzer of the program's reader of the nuclide libraries: every input is a
// ".lib" of the library folder, read as the program reads it for its choice
// screens and reference lines, and loaded by the identification library's own
// loader. Beyond not crashing: the program shows what a run uses, the file
// refused by both or read by both into the same nuclides with the same lines.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "isoscan/fuzz_support.h"
#include "isoscan/nuclides.h"
#include "platform/text/text8.h"
#include "spectrum/nuclide_library_file.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::spectrum {
namespace {

bool Same(float a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == static_cast<float>(b);
}

// The name as the program gives it: the library's five characters without
// the blanks at their end.
std::u16string ShownName(const isoscan::Nuclide& nuclide) {
    std::string_view name(nuclide.name);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.remove_suffix(1);
    }
    return platform::FromText8(name);
}

void ReadLibrary(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<NuclideLibrary> shown = ParseNuclideLibrary(text, &error);
    test::FuzzCheck(shown.has_value() || !error.empty());

    isoscan::fuzz::FreshState();
    const int32_t loaded =
        isoscan::LoadLibraryFile(isoscan::fuzz::WriteInput("nuclide-library-fuzz.lib", text));
    test::FuzzCheck(loaded == 0 || loaded == 2);
    test::FuzzCheck(shown.has_value() == (loaded == 0));
    if (!shown) {
        return;
    }
    const auto& used = isoscan::Module().nuclides.nuclides;
    test::FuzzCheck(shown->nuclides.size() == used.size());
    for (size_t n = 0; n < used.size(); ++n) {
        const LibraryNuclide& nuclide = shown->nuclides[n];
        test::FuzzCheck(nuclide.name == ShownName(used[n]));
        test::FuzzCheck(nuclide.lines.size() == used[n].lines.size());
        for (size_t l = 0; l < nuclide.lines.size(); ++l) {
            test::FuzzCheck(Same(used[n].lines[l].energy, nuclide.lines[l].energy));
            test::FuzzCheck(Same(used[n].lines[l].intensity, nuclide.lines[l].intensity));
        }
    }
}

}  // namespace
}  // namespace qarn::spectrum

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::spectrum::ReadLibrary(data, size);
    return 0;
}
