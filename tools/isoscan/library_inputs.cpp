/*
 * Reads a setup or nuclide library with the library's own format readers, refuses it with an
 * InputError if it would have no effect, and only then loads it through the exported functions. A
 * file refused by these checks therefore leaves what was loaded before in place. What is loaded is
 * state of the library that later runs in the process use.
 */
#include "tools/isoscan/library_inputs.h"

#include <optional>
#include <vector>

#include "isoscan/exports.h"
#include "isoscan/library_format.h"
#include "isoscan/setup_format.h"
#include "isoscan/text.h"

namespace isoscan_tool {
namespace {

// More would bury the rest of the output.
constexpr std::size_t kNamedAtMost = 20;

// `what` is the noun for the message, such as "setup file". The explicit move is needed because
// returning *file would copy the TextFile.
isoscan::TextFile OpenOrThrow(const std::string& path, const std::string& what) {
    std::optional<isoscan::TextFile> file = isoscan::TextFile::Open(isoscan::FromUtf8(path));
    if (!file) {
        throw InputError("cannot open the " + what + " " + path);
    }
    return std::move(*file);
}

}  // namespace

void LoadCheckedSetup(const std::string& path, const std::string& shown) {
    isoscan::TextFile file = OpenOrThrow(path, "setup file");
    // The callback runs for each parameter recognised, so a section with nothing but unknown keys
    // returns true and leaves the count at 0.
    int32_t keys = 0;
    const bool section =
        isoscan::ReadParameterSection(file, [&](isoscan::SetupKey, const std::string&) { ++keys; });
    if (!section) {
        throw InputError("the setup file " + shown + " has no parameter section (no line \"" +
                         std::string(isoscan::kParameterMarker) + "\")");
    }
    if (keys == 0) {
        throw InputError("the setup file " + shown + " sets none of the identification parameters");
    }
    if (LoadSetup(isoscan::FromUtf8(path).c_str()) != 0) {
        throw InputError("cannot open the setup file " + shown);
    }
}

void LoadCheckedLibrary(const std::string& path, std::ostream& warnings) {
    isoscan::TextFile file = OpenOrThrow(path, "nuclide library");
    const isoscan::LibraryData data = isoscan::ReadLibraryData(file);
    if (!data.marker) {
        throw InputError("the nuclide library " + path + " holds no nuclide data (no line \"" +
                         std::string(isoscan::kLibraryDataMarker) + "\")");
    }
    // File order matters: the names past the limit are the dropped ones, and the last one before
    // it inherits their gamma lines.
    std::vector<std::string> names;
    for (const std::string& line : data.lines) {
        if (isoscan::IsNuclideHeader(line)) {
            names.emplace_back(isoscan::NuclideNameOf(line));
        }
    }
    if (names.empty()) {
        throw InputError("the nuclide library " + path + " holds no nuclide");
    }
    switch (LoadNuclideLibrary(isoscan::FromUtf8(path).c_str())) {
        case 0:
            break;
        case 1:
            throw InputError("not enough memory for the nuclide library " + path);
        case 2:
            throw InputError("the nuclide library " + path +
                             " is malformed (a gamma line without \"/\", or before any nuclide)");
        default:
            throw InputError("cannot open the nuclide library " + path);
    }
    if (names.size() > isoscan::kMaxNuclides) {
        // With 402 nuclides and a limit of 400, 2 are dropped and names[399] is the one that takes
        // their lines. With 425, the loop names 20 and the rest becomes "and 5 more".
        const std::size_t dropped = names.size() - isoscan::kMaxNuclides;
        warnings << "isoscan: warning: the nuclide library " << path << " holds " << names.size()
                 << " nuclides; only the first " << isoscan::kMaxNuclides
                 << " are used, and the gamma lines of the " << dropped
                 << " after them count as those of \"" << names[isoscan::kMaxNuclides - 1] << "\":";
        for (std::size_t i = isoscan::kMaxNuclides;
             i < names.size() && i < isoscan::kMaxNuclides + kNamedAtMost; ++i) {
            warnings << (i == isoscan::kMaxNuclides ? " \"" : ", \"") << names[i] << "\"";
        }
        if (dropped > kNamedAtMost) {
            warnings << " and " << dropped - kNamedAtMost << " more";
        }
        warnings << "\n";
    }
}

}  // namespace isoscan_tool
