// RunIdentifyEx end to end on the instrument's 512-channel spectra: peak search, assignment and
// report, with the factory setup and library; and a library with one nuclide of very many
// lines, loaded and used.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "isoscan/exports.h"
#include "isoscan/text.h"
#include "tools/isoscan/emulated_spectrum.h"

namespace isoscan_tool {
namespace {

namespace fs = std::filesystem;

// Handed over as the capacity of every report, so each buffer passed to Run must be at least this
// long.
constexpr int32_t kCapacity = 40000;

// The factory data beside the binaries, or where QARN_BIN_DIR says.
fs::path DataFolder() {
    const char* folder = std::getenv("QARN_BIN_DIR");
    std::error_code error;
    // A link that cannot be read gives an empty path and no exception; the result is then the
    // relative folder "data".
    fs::path bin = folder != nullptr ? fs::path(folder)
                                     : fs::read_symlink("/proc/self/exe", error).parent_path();
    return bin / "data";
}

// The setup is loaded once per process, and a failure is remembered and not tried again. The
// library is loaded at every call, because the large nuclide benchmarks put their own in its
// place.
bool LoadFactoryData() {
    static const bool setup =
        LoadSetup(isoscan::FromUtf8((DataFolder() / "Identify.set").string()).c_str()) == 0;
    return setup && LoadNuclideLibrary(
                        isoscan::FromUtf8((DataFolder() / "standard.lib").string()).c_str()) == 0;
}

void Run(const EmulatedSpectrum& spectrum, std::u16string& report) {
    // Copied for every iteration, since the call may write into the record and each run has to
    // start from the same calibration.
    CalibrationRecord record = spectrum.calibration;
    RunIdentifyEx(spectrum.counts.data(), 512, spectrum.liveTime, spectrum.liveTime, report.data(),
                  kCapacity, &record);
    benchmark::DoNotOptimize(report.data());
}

// Loading and emulating happen before the loop, so only the identification is timed.
void Identify(benchmark::State& state, const EmulatedMeasurement& measurement) {
    if (!LoadFactoryData()) {
        state.SkipWithError("no factory data in data/ beside the binaries (or QARN_BIN_DIR)");
        return;
    }
    const EmulatedSpectrum spectrum = Emulate(measurement);
    std::u16string report(kCapacity, u'\0');
    for (auto _ : state) {
        Run(spectrum, report);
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

// A nuclide of `lines` gamma lines of equal intensity, 0.02 keV apart from 50 keV up: most of
// them fall on the peaks of a spectrum.
class LargeNuclide {
  public:
    // mkdtemp replaces the X's in place, hence the writable pattern. If it fails, no file is
    // written and the constructor stays silent; callers have to look at the result of Load.
    explicit LargeNuclide(int64_t lines) {
        std::string pattern = (fs::temp_directory_path() / "isoscan-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
            path_ = (folder_ / "large.lib").string();
            std::ofstream out(path_, std::ios::binary);
            out << "$Libdata\r\nLarge   30.0    Y\r\n";
            for (int64_t i = 0; i < lines; ++i) {
                // The last of 100000 lines is 50 + 0.02 * 99999 = 2049.98 keV, which just fits the
                // six significant digits a stream prints by default. Finer steps or higher
                // energies would need more precision, or neighbouring lines would merge.
                out << 50.0 + 0.02 * static_cast<double>(i) << "  / 1.0\r\n";
            }
        }
    }
    // The destructor removes the folder, so a copy would delete it while the other object still
    // needs it.
    LargeNuclide(const LargeNuclide&) = delete;
    LargeNuclide& operator=(const LargeNuclide&) = delete;
    ~LargeNuclide() {
        std::error_code ignored;
        // The error code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(folder_, ignored);
    }
    bool Load() const { return LoadNuclideLibrary(isoscan::FromUtf8(path_).c_str()) == 0; }

  private:
    fs::path folder_;
    std::string path_;
};

void LoadLargeNuclide(benchmark::State& state) {
    const LargeNuclide library(state.range(0));
    for (auto _ : state) {
        if (!library.Load()) {
            state.SkipWithError("the library could not be written or loaded");
            break;
        }
    }
}

void IdentifyWithLargeNuclide(benchmark::State& state) {
    const LargeNuclide library(state.range(0));
    // The order matters: the factory library comes first and the large one then replaces it.
    if (!LoadFactoryData() || !library.Load()) {
        state.SkipWithError("the factory data or the library could not be loaded");
        return;
    }
    const EmulatedSpectrum spectrum =
        Emulate(EmulatedMeasurement{{{"Ba-133", 1.0}, {"Cs-137", 1.0}}, 0.10, 300.0, 20.0, 1});
    std::u16string report(kCapacity, u'\0');
    for (auto _ : state) {
        Run(spectrum, report);
    }
}

BENCHMARK(Background)->Unit(benchmark::kMillisecond);
BENCHMARK(Cesium)->Unit(benchmark::kMillisecond);
BENCHMARK(BariumAndCesium)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadLargeNuclide)->Arg(12500)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(IdentifyWithLargeNuclide)
    ->Arg(12500)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace isoscan_tool

BENCHMARK_MAIN();
