// The nuclide library (".lib"), its properties file (".npf") and the line index sorted by energy
// that the assignment walks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace isoscan {

enum NuclideCategory : uint32_t {
    kNatural = 1,
    kMedical = 2,
    kNuclear = 4,
    kIndustrial = 8,
    kSuspect = 16,
};

struct GammaLine {
    float energy;     // keV
    float intensity;  // percent of decays
};

struct Nuclide {
    char name[8] = {};   // the first five characters of its header line, spaces included
    float halfLife = 0;  // seconds; 0 when the library gives none
    std::vector<GammaLine> lines;
    uint32_t categories = 0;  // NuclideCategory bits
};

// One entry of the line index: which nuclide (from 1) and which of its lines (from 1).
struct LineRef {
    int32_t nuclide;
    int32_t line;
};

struct NuclideTable {
    std::vector<Nuclide> nuclides;
    int32_t totalLines = 0;
    std::u16string libraryPath;
    // Position 0 holds nothing; positions 1..totalLines in ascending energy, load order kept for
    // equal energies.
    std::vector<LineRef> lineIndex;
    bool propertiesLoaded = false;
};

// LoadNuclideLibrary: 0 loaded, 1 out of memory, 2 bad format, 3 cannot open.
int32_t LoadLibraryFile(const std::u16string& path);
// LoadNuclideProperties: 0 read, 3 cannot open, 4 no nuclide loaded.
int32_t LoadPropertiesFile(const std::u16string& path);
// The properties file of the loaded library (".lib" becomes ".npf"); 4 when no library is known.
int32_t LoadLibraryProperties();
// Loads the setup's standard library, or "standard.lib", when a run finds no nuclide.
void LoadStandardLibrary();

int32_t NuclideCount();
// Nuclides and lines counted from 1, as the line index counts them.
const Nuclide& NuclideAt(int32_t number);
const GammaLine& LineOf(const LineRef& ref);
int32_t TotalLineCount();
const LineRef& LineIndexAt(int32_t position);

}  // namespace isoscan
