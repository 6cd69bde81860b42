// Identification quality on emulated spectra: the library runs in process on spectra of the
// instrument emulator's detector physics over a grid of sources, dose rates, temperatures,
// seeds and measuring times, with the factory peak widths of the setup and with the widths the
// program writes into it from the instrument's settings image. Counts how often each source is
// reported certain, and every certain nuclide that is not there.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tools/isoscan/emulated_spectrum.h"

namespace isoscan_tool {

enum class Widths {
    Factory,     // the setup as it is
    Instrument,  // the widths of the emulator's settings image, as written at connection
};

// An empty source name is the natural background alone (at the emulator's ground level,
// whatever the dose rates of the grid).
struct QualityGrid {
    std::vector<std::string> sources;  // emulator spellings: "Cs-137"
    std::vector<double> doseRates = {0.3, 1.0, 3.0};
    std::vector<double> temperatures = {5.0, 20.0, 35.0};
    uint32_t seeds = 10;  // seeds 1 ... seeds
    std::vector<double> seconds = {60.0, 300.0};
    std::vector<Widths> widths = {Widths::Factory, Widths::Instrument};

    // The 15 nuclides the emulator knows and the background alone.
    static QualityGrid Full();
};

// Where the library gets its data: the setup (with "r5.dat" beside it) and the nuclide library.
struct QualityData {
    std::string setup;
    std::string library;
};

struct QualityCell {
    int32_t runs = 0;
    int32_t certain = 0;    // the source reported certain
    int32_t falseRuns = 0;  // runs with a certain nuclide that is not there
};

struct QualityResult {
    QualityGrid grid;
    // [widths][source][seconds][dose rate]; the background alone keeps its cells at dose rate 0.
    std::map<Widths, std::map<std::string, std::map<double, std::map<double, QualityCell>>>> cells;
    // Every certain nuclide that is not there (the library's name without spaces), with how
    // often, by widths, source and time.
    struct Occasion {
        Widths widths;
        std::string source;
        double seconds;
        auto operator<=>(const Occasion&) const = default;
    };
    std::map<std::string, std::map<Occasion, int32_t>> falseCertain;
    int32_t runs = 0;
    int32_t runsWithFalse = 0;
};

// Throws InputError when the setup or library cannot be used; warnings about them go to
// `warnings`.
QualityResult MeasureQuality(const QualityGrid& grid, const QualityData& data,
                             std::ostream& warnings);

// Goals on a grid: the share of runs in which a source with gamma lines is certain at 1 uSv/h
// and above, for each measuring time (unless a source has its own); the most a false nuclide
// may show, as a share of the runs of each kind of widths.
struct QualityGoals {
    std::map<double, double> certainShare = {{60.0, 0.70}, {300.0, 0.90}};
    std::map<std::string, std::map<double, double>> certainShareOf;
    double falseShare = 0.01;

    // Nothing when the grid's time has no goal.
    std::optional<double> CertainShare(const std::string& source, double seconds) const;
};

// The goals that `result` misses, one sentence each; empty when it meets them all.
std::vector<std::string> MissedGoals(const QualityResult& result, const QualityGoals& goals);

void PrintQuality(const QualityResult& result, const QualityGoals& goals, std::ostream& out);

// The nuclides a flag run reports certain, named as the library names them without spaces
// ("Co60", "K40"), with the setup and library loaded at the time.
std::set<std::string> CertainNuclides(const EmulatedSpectrum& spectrum);

// The library's name of an emulator nuclide: "Cs-137" is "Cs137".
std::string LibraryName(const std::string& emulatorName);

}  // namespace isoscan_tool
