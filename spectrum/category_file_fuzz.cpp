// Fuzzer of the category file: every input is a "Category.dat" of the data
// folder, read as the identification reads it and used to sort nuclides of the
// factory names and the input's own words into categories. Beyond not
// crashing: every category is one of the four or none, and a name in lower
// case without spaces that a section's list holds gets that section or an
// earlier one.

#include <cstdint>
#include <string>
#include <vector>

#include "spectrum/categories.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_file.h"

namespace qarn::spectrum {
namespace {

bool IsListedName(std::u16string_view word) {
    for (char16_t c : word) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) {
            return false;
        }
    }
    return !word.empty();
}

// The words of a list line that the file's rule can find again.
std::vector<std::u16string> ListedNames(const std::u16string& list) {
    std::vector<std::u16string> names;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(u' ', start), list.size());
        const std::u16string word = list.substr(start, end - start);
        if (IsListedName(word)) {
            names.push_back(word);
        }
        start = end + 1;
    }
    return names;
}

void ReadCategoryFile(const uint8_t* data, size_t size) {
    const auto file = test::WriteFuzzInputFile("Category.dat", data, size);
    std::vector<IdentifiedNuclide> nuclides;
    for (const char16_t* name : {u"Cs137", u"U235", u"Pu239", u"K40", u"Tc99m", u"Am241", u""}) {
        nuclides.push_back(IdentifiedNuclide{.name = name});
    }
    AssignCategories(nuclides, file, [](int) {});
    for (const IdentifiedNuclide& nuclide : nuclides) {
        test::FuzzCheck(nuclide.category >= kNotCategorised && nuclide.category <= kNatural);
    }

    const CategoryLists lists =
        ParseCategoryFile(std::string_view(reinterpret_cast<const char*>(data), size));
    for (size_t section = 0; section < lists.lists.size(); ++section) {
        if (!lists.lists[section]) {
            continue;
        }
        test::FuzzCheck(lists.lists[section]->size() <= kCategoryListLimit);
        for (const std::u16string& name : ListedNames(*lists.lists[section])) {
            const int category = CategoryOf(lists, name);
            test::FuzzCheck(category >= kNuclear &&
                            category <= static_cast<int>(section) + kNuclear);
        }
    }
}

}  // namespace
}  // namespace qarn::spectrum

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::spectrum::ReadCategoryFile(data, size);
    return 0;
}
