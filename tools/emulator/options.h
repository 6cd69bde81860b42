#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/emulator/faults.h"
#include "tools/emulator/instrument.h"

namespace qarn::emulator {

// The emulator's command line.
struct EmulatorOptions {
    std::string name = "KV7711#00000001";
    InstrumentKind kind = InstrumentKind::GN;
    std::string linkPath;
    std::string controlPath;
    std::string transcriptPath;
    std::string stateFolder;
    int baud = 0;  // 0: no wire time
    int battery = 80;
    double temperature = 22.0;
    double background = 0.10;  // uSv/h
    std::vector<std::pair<const Nuclide*, double>> sources;
    double speed = 1.0;
    std::optional<uint64_t> seed;
    bool roentgen = false;
    double historyDays = 2.0;
    std::optional<bool> sound;
    std::optional<bool> vibro;
    std::optional<double> sigmaGamma;
    std::optional<double> sigmaNeutron;
    FaultOptions faults;
    bool help = false;
};

// Parses argv; false with a message on a bad argument.
bool ParseOptions(int argc, char** argv, EmulatorOptions& options, std::string& error);

// The --help text.
std::string HelpText();

// Parses "Nuclide:dose" of --source.
bool ParseSource(const std::string& text, std::pair<const Nuclide*, double>& source,
                 std::string& error);

}  // namespace qarn::emulator
