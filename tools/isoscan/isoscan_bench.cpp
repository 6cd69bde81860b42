// RunIdentifyEx end to end on the instrument's 512-channel spectra: peak search, assignment and
// report, with the factory setup and library.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "isoscan/exports.h"
#include "isoscan/text.h"
#include "tools/isoscan/emulated_spectrum.h"

namespace isoscan_tool {
namespace {

constexpr int32_t kCapacity = 40000;

bool LoadFactorySetup() {
    static const bool loaded = [] {
        // The factory data beside the binaries, or where QARN_BIN_DIR says.
        const char* folder = std::getenv("QARN_BIN_DIR");
        std::error_code error;
        std::filesystem::path bin =
            folder != nullptr
                ? std::filesystem::path(folder)
                : std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
        std::string setup = (bin / "data" / "Identify.set").string();
        return LoadSetup(isoscan::FromUtf8(setup).c_str()) == 0;
    }();
    return loaded;
}

void Identify(benchmark::State& state, const EmulatedMeasurement& measurement) {
    if (!LoadFactorySetup()) {
        state.SkipWithError("no factory setup in data/ beside the binaries (or QARN_BIN_DIR)");
        return;
    }
    const EmulatedSpectrum spectrum = Emulate(measurement);
    std::u16string report(kCapacity, u'\0');
    for (auto _ : state) {
        CalibrationRecord record = spectrum.calibration;
        RunIdentifyEx(spectrum.counts.data(), 512, spectrum.liveTime, spectrum.liveTime,
                      report.data(), kCapacity, &record);
        benchmark::DoNotOptimize(report.data());
    }
}

void Background(benchmark::State& state) {
    Identify(state, EmulatedMeasurement{{}, 0.10, 300.0, 20.0, 1});
}
void Cesium(benchmark::State& state) {
    Identify(state, EmulatedMeasurement{{{"Cs-137", 1.0}}, 0.10, 60.0, 20.0, 1});
}
void BariumAndCesium(benchmark::State& state) {
    Identify(state, EmulatedMeasurement{{{"Ba-133", 1.0}, {"Cs-137", 1.0}}, 0.10, 300.0, 20.0, 1});
}

BENCHMARK(Background)->Unit(benchmark::kMillisecond);
BENCHMARK(Cesium)->Unit(benchmark::kMillisecond);
BENCHMARK(BariumAndCesium)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace isoscan_tool

BENCHMARK_MAIN();
