/*
 * Sorts nuclides into categories by looking their lower-case names up in the list lines of the
 * category file. AssignCategories reads and parses the file once, then asks CategoryOf for each
 * nuclide; a file that cannot be read becomes empty lists, so the nuclides come out uncategorised
 * by the same path.
 */
#include "spectrum/categories.h"

#include <QString>
#include <vector>

#include "platform/text/text8.h"
#include "spectrum/data_file.h"

namespace qarn::spectrum {

namespace {

// The section keys, spelled exactly so, in the order the categories are tried.
constexpr std::string_view kSectionKeys[] = {
    "$Nuclear:", "$Medical:", "$Industrial:", "$Naturally:"};

std::u16string Lower(std::u16string_view text) {
    return QString::fromStdU16String(std::u16string(text)).toLower().toStdU16String();
}

}  // namespace

CategoryLists ParseCategoryFile(std::string_view text) {
    CategoryLists result;
    const std::vector<std::string_view> lines = SplitLines(text);
    for (size_t section = 0; section < std::size(kSectionKeys); ++section) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(kSectionKeys[section]) == std::string_view::npos)
                continue;
            // A key on the last line has no list after it: the section then holds an empty list,
            // which matches no name, while a section without a key line stays nullopt.
            const std::string_view list =
                i + 1 < lines.size() ? lines[i + 1].substr(0, kCategoryListLimit) : "";
            result.lists[section] = platform::FromText8(list);
            break;
        }
    }
    return result;
}

int CategoryOf(const CategoryLists& lists, std::u16string_view name) {
    // An empty string would be found at position 0 of any list, so it is turned away before the
    // search.
    if (name.empty())
        return kNotCategorised;
    const std::u16string lower = Lower(name);
    for (size_t section = 0; section < lists.lists.size(); ++section) {
        const std::optional<std::u16string>& list = lists.lists[section];
        if (list && list->find(lower) != std::u16string::npos)
            return static_cast<int>(section) + kNuclear;
    }
    return kNotCategorised;
}

void AssignCategories(std::span<IdentifiedNuclide> nuclides,
                      const std::filesystem::path& categoryFile, const link::PauseFunction& pause) {
    const std::optional<std::string> text = ReadDataFile(categoryFile, kCategoryAttempts, pause);
    const CategoryLists lists = text ? ParseCategoryFile(*text) : CategoryLists{};
    for (IdentifiedNuclide& nuclide : nuclides)
        nuclide.category = CategoryOf(lists, nuclide.name);
}

}  // namespace qarn::spectrum
