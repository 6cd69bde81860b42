#pragma once

// The category file "Category.dat" of the data folder: four sections, each a
// line holding its key ("$Nuclear:", "$Medical:", "$Industrial:",
// "$Naturally:") followed by one line that lists nuclide names in lower case
// without spaces. A nuclide belongs to the first section, in that order, whose
// list line holds its lower-case name.

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/pause.h"
#include "spectrum/identification_report.h"

namespace qarn::spectrum {

// A list line is read up to this many characters.
inline constexpr size_t kCategoryListLimit = 999;

// The list line of each section, nuclear first; nothing for a section the
// file lacks.
struct CategoryLists {
    std::array<std::optional<std::u16string>, 4> lists;
};

CategoryLists ParseCategoryFile(std::string_view text);

// 1 nuclear, 2 medical, 3 industrial, 4 natural; 0 when no list holds the name.
int CategoryOf(const CategoryLists& lists, std::u16string_view name);

// Sets the category of every nuclide from the file (3 attempts, 100 ms
// apart); a missing or unreadable file leaves every category at 0.
void AssignCategories(std::span<IdentifiedNuclide> nuclides,
                      const std::filesystem::path& categoryFile, const link::PauseFunction& pause);

}  // namespace qarn::spectrum
