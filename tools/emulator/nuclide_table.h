#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qarn::emulator {

// The gamma lines of the nuclides the emulator can place in front of the
// detector: energies in keV and emission probabilities per decay, from the
// evaluated decay data, daughters in equilibrium where a chain is meant.

struct GammaLine {
    double energy;     // keV
    double intensity;  // photons per decay
};

struct Nuclide {
    std::string name;  // "Cs-137"
    std::vector<GammaLine> lines;
    // Share of the nominal dose rate carried by neutrons (1 for a pure
    // neutron source); the rest is carried by the gamma lines.
    double neutronShare = 0.0;
};

// The table, in alphabetical order of name.
const std::vector<Nuclide>& NuclideTable();

// Finds a nuclide by a loose spelling: "Cs137", "cs-137", "Cs-137" and
// "137Cs" all name caesium-137. Nothing when unknown.
const Nuclide* FindNuclide(std::string_view spelling);

// The known names, comma separated, for help and error texts.
std::string NuclideNames();

}  // namespace qarn::emulator
