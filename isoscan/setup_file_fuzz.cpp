// Fuzzer of the setup file: every input is an "identify.set", loaded and then
// used by an identification with the factory library and data pool.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "isoscan/fuzz_support.h"
#include "isoscan/setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fuzz = isoscan::fuzz;
    fuzz::FreshState();
    const std::u16string path =
        fuzz::WriteInput("fuzz.set", std::string_view(reinterpret_cast<const char*>(data), size));
    if (isoscan::LoadSetupFile(path) != 0) {
        std::abort();  // the file is there: it opens
    }
    fuzz::RunIdentification();
    return 0;
}
