// Fuzzer of the nuclide library and its properties file: every input is a
// ".lib", optionally followed by a line "%%npf%%" and its ".npf", loaded and
// then used by an identification with the factory setup and data pool. Beyond
// not crashing, a loaded table must keep its bounds and a whole line index.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "isoscan/fuzz_support.h"
#include "isoscan/library_format.h"
#include "isoscan/nuclides.h"
#include "isoscan/setup.h"

namespace isoscan::fuzz {
namespace {

void CheckTable() {
    const NuclideTable& table = Module().nuclides;
    if (table.nuclides.size() > kMaxNuclides ||
        table.lineIndex.size() != static_cast<size_t>(table.totalLines) + 1) {
        std::abort();
    }
    float previous = -INFINITY;
    for (int32_t position = 1; position <= table.totalLines; ++position) {
        const LineRef& ref = table.lineIndex[static_cast<size_t>(position)];
        if (ref.nuclide < 1 || ref.nuclide > static_cast<int32_t>(table.nuclides.size()) ||
            ref.line < 1 ||
            ref.line > static_cast<int32_t>(table.nuclides[ref.nuclide - 1].lines.size())) {
            std::abort();
        }
        const float energy = LineOf(ref).energy;
        if (!std::isnan(energy) && !std::isnan(previous) && energy < previous) {
            std::abort();
        }
        previous = energy;
    }
}

}  // namespace
}  // namespace isoscan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fuzz = isoscan::fuzz;
    constexpr std::string_view kSplit = "\n%%npf%%\n";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(kSplit);
    fuzz::FreshState();
    const std::u16string library = fuzz::WriteInput("fuzz.lib", input.substr(0, split));
    fuzz::WriteInput("fuzz.npf", split == std::string_view::npos
                                     ? std::string_view()
                                     : input.substr(split + kSplit.size()));
    const int32_t loaded = isoscan::LoadLibraryFile(library);
    if (loaded == 0) {
        fuzz::CheckTable();
        isoscan::LoadLibraryProperties();
    } else if (loaded != 2 || !isoscan::Module().nuclides.nuclides.empty()) {
        std::abort();  // the file opens; memory does not run out; a bad one leaves nothing
    }
    isoscan::LoadSetupFile(isoscan::FromUtf8((fuzz::ProgramFolder() / "Identify.set").string()));
    fuzz::RunIdentification();
    return 0;
}
