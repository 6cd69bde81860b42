// Fuzzer of the data pool: every input is an "r5.dat", read for a pair of
// source and absorber materials that the input's length picks, and then used
// by an identification with the factory setup and library.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "isoscan/data_pool.h"
#include "isoscan/fuzz_support.h"
#include "isoscan/report.h"
#include "isoscan/setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fuzz = isoscan::fuzz;
    fuzz::FreshState();
    isoscan::LoadSetupFile(isoscan::FromUtf8((fuzz::ProgramFolder() / "Identify.set").string()));
    fuzz::WriteInput("r5.dat", std::string_view(reinterpret_cast<const char*>(data), size));
    isoscan::Settings& settings = isoscan::Module().settings;
    settings.sourceMaterial = static_cast<int32_t>(size % 4);
    settings.absorberMaterial = static_cast<int32_t>(size / 4 % 4);
    char16_t text[2000] = {};
    isoscan::BeginReport(text, 2000);
    const bool loaded = isoscan::LoadDataPool();
    isoscan::EndReport();
    const isoscan::DataPool& pool = isoscan::Module().dataPool;
    if (loaded && (pool.absorber.energy.size() != static_cast<size_t>(pool.valuesPerMaterial) ||
                   pool.source.attenuation.size() != static_cast<size_t>(pool.valuesPerMaterial))) {
        std::abort();
    }
    fuzz::RunIdentification();
    return 0;
}
