// The nuclide library file's format (".lib"): a header ended by the line "$Libdata", then
// nuclide header lines, each followed by its gamma lines. Shared by the library's loader and
// the tools that check a library before they use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "isoscan/text.h"

namespace isoscan {

constexpr std::string_view kLibraryDataMarker = "$Libdata";
// The loader keeps this many nuclides; the gamma lines of later ones go to the last it kept.
constexpr std::size_t kMaxNuclides = 400;
constexpr std::size_t kNuclideNameLength = 5;

struct LibraryData {
    bool marker = false;             // the file has a "$Libdata" line
    std::vector<std::string> lines;  // the lines after it, empty ones left out
};

// Throws std::bad_alloc when the lines cannot be held.
LibraryData ReadLibraryData(TextFile& file);

// A nuclide's header line: one that does not begin with a number other than 0.
bool IsNuclideHeader(std::string_view line);
// The nuclide's name: the first five characters of its header line, spaces included.
std::string_view NuclideNameOf(std::string_view header);

}  // namespace isoscan
