// What the library's fuzzers share: a program folder of their own holding the
// factory data, the fuzz input written as one of its files, and an
// identification run over a fixed spectrum, so that what a file sets reaches
// everything that uses it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "isoscan/exports.h"
#include "isoscan/state.h"
#include "isoscan/text.h"
#include "tests/peers/peer_process.h"

namespace isoscan::fuzz {

// A scratch folder with the factory setup, standard library and data pool
// copied from the repository's data/; it goes when the fuzzer ends.
struct ProgramFolderWithData : ScratchFolder {
    ProgramFolderWithData() {
        namespace fs = std::filesystem;
        const fs::path data = fs::path(QARN_SOURCE_DIR) / "data";
        for (const char* name : {"Identify.set", "standard.lib", "standard.npf", "R5.dat"}) {
            fs::copy_file(data / name, Path() / name, fs::copy_options::overwrite_existing);
        }
    }
};

// The program folder of every fresh state.
inline const std::filesystem::path& ProgramFolder() {
    static const ProgramFolderWithData folder;
    return folder.Path();
}

inline void FreshState() {
    Module() = ModuleState{};
    Module().programFolder = FromUtf8(ProgramFolder().string() + "/");
}

// Writes the input as `name` in the program folder and gives its path.
inline std::u16string WriteInput(std::string_view name, std::string_view bytes) {
    const std::filesystem::path path = ProgramFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::abort();
    }
    return FromUtf8(path.string());
}

// An identification of 512 channels: a falling background with the peaks of
// Cs-137 and K-40 at the factory calibration of 6 keV a channel.
inline void RunIdentification() {
    static const std::vector<uint32_t> counts = [] {
        std::vector<uint32_t> made(512);
        auto peak = [](double channel, double centre, double sigma, double height) {
            const double d = (channel - centre) / sigma;
            return height * std::exp(-0.5 * d * d);
        };
        for (size_t c = 0; c < made.size(); ++c) {
            const double x = static_cast<double>(c);
            made[c] = static_cast<uint32_t>(20.0 + 400.0 * std::exp(-x / 60.0) +
                                            peak(x, 110.3, 3.0, 600.0) + peak(x, 243.5, 5.0, 90.0));
        }
        return made;
    }();
    std::vector<char16_t> report(40000);
    RunIdentifyEx(counts.data(), static_cast<int16_t>(counts.size()), 300.0f, 300.0f, report.data(),
                  static_cast<int32_t>(report.size()), nullptr);
    if (report.back() != u'\0') {
        std::abort();
    }
}

}  // namespace isoscan::fuzz
