/*
 * Skips a library file's lines up to the first marker, keeps the non-empty ones after it, and
 * provides the header test and name cut used to sort them into nuclides.
 */
#include "isoscan/library_format.h"

#include <algorithm>

namespace isoscan {

LibraryData ReadLibraryData(TextFile& file) {
    LibraryData data;
    for (std::string line; file.ReadLine(line);) {
        if (!data.marker) {
            data.marker = line == kLibraryDataMarker;
        } else if (!line.empty()) {
            data.lines.push_back(line);
        }
    }
    return data;
}

bool IsNuclideHeader(std::string_view line) {
    return static_cast<float>(LeadingDecimal(line)) == 0.0f;
}

std::string_view NuclideNameOf(std::string_view header) {
    return header.substr(0, std::min(header.size(), kNuclideNameLength));
}

}  // namespace isoscan
