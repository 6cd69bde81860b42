/*
 * Gives each test a temporary folder of its own and a fresh ModuleState whose program folder
 * points there, with a trailing slash. TearDown resets the state again, so nothing set by one test
 * reaches the next.
 */
#include "isoscan/isoscan_test_support.h"

#include <stdlib.h>

#include <fstream>

#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {

void IsoscanTest::SetUp() {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string, which then
    // holds the folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "isoscan-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    Module() = ModuleState{};
    Module().programFolder = FromUtf8(folder_.string() + "/");
}

void IsoscanTest::TearDown() {
    Module() = ModuleState{};
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::u16string IsoscanTest::WriteFile(std::string_view name, std::string_view content) {
    std::filesystem::path path = folder_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return FromUtf8(path.string());
}

std::u16string IsoscanTest::PathOf(std::string_view name) const {
    return FromUtf8((folder_ / name).string());
}

std::string Utf8(std::u16string_view text) {
    return ToUtf8(text);
}

// Matches do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty, or the search
// would not advance.
std::size_t Occurrences(std::u16string_view text, std::u16string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::u16string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace isoscan
