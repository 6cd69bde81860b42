#pragma once

// The nuclide libraries in the library folder ("Lib" below the data folder)
// as the program shows them: the folder's ".lib" files, the one the user
// chose, a library's nuclides with their gamma lines (for the choice screens
// and the reference lines of the spectrum view), and its text line by line.
// A library is read by the rules of the identification library's own loader,
// so that what the program shows is what a run uses.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/pause.h"
#include "state/file_layout.h"

namespace qarn::spectrum {

struct GammaLine {
    double energy = 0;     // keV
    double intensity = 0;  // emissions per 100 decays
};

struct LibraryNuclide {
    // The first five characters of the nuclide's header line, trailing blanks
    // removed ("K 40", "Cs137"); the report gives the same name, and the
    // report's reader takes its spaces out ("K40").
    std::u16string name;
    std::vector<GammaLine> lines;  // in file order
};

struct NuclideLibrary {
    std::vector<LibraryNuclide> nuclides;  // in file order
};

// The identification library keeps this many nuclides; the gamma lines of
// later ones go to the last it kept.
inline constexpr size_t kLibraryNuclideLimit = 400;
// Every line of a library file is cut to this many characters.
inline constexpr size_t kLibraryLineLength = 100;

// The library in `text`: nothing (with the reason) when the identification
// library would refuse it as badly formed. A text without the "$Libdata"
// line holds no nuclides.
std::optional<NuclideLibrary> ParseNuclideLibrary(std::string_view text, std::string* error);
// The same for a file; nothing when it cannot be read either.
std::optional<NuclideLibrary> ReadNuclideLibrary(const std::filesystem::path& path,
                                                 std::string* error);

// Whether `name` ends in ".lib", in any case.
bool IsLibraryFileName(std::u16string_view name);
// The ".lib" files of the folder by name, sorted; none without the folder.
std::vector<std::u16string> ListLibraries(const std::filesystem::path& folder);

// The library file the user chose (the "Library" setting; "Roziz.lib" when
// none): nothing when the setting is no plain file name.
std::optional<std::filesystem::path> ChosenLibraryPath(const state::FileLayout& files,
                                                       std::u16string_view chosen);

// The lines of the file as text, for the library view; nothing when it is
// missing, unreadable or empty.
std::optional<std::vector<std::u16string>> LibraryText(const std::filesystem::path& path,
                                                       const link::PauseFunction& pause);

}  // namespace qarn::spectrum
