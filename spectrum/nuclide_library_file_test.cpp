/*
 * Pins down how library text becomes nuclides with gamma lines, and how library files are listed,
 * chosen and shown. Most parsing rules run through one table of short texts with their expected
 * results, while the nuclide limit and the line cut build their texts in code. The two libraries
 * under data/Lib are read from the source folder, and the folder tests write their own files to a
 * temporary directory. Assertions guard each optional or pointer before it is dereferenced, so a
 * failed read ends that test instead of crashing the run.
 */
#include "spectrum/nuclide_library_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "spectrum/identification_test_support.h"

namespace qarn::spectrum {
namespace {

namespace fs = std::filesystem;

// The first match in file order, or null. The pointer leads into `library`, so it must not outlive
// it.
const LibraryNuclide* Find(const NuclideLibrary& library, std::u16string_view name) {
    for (const LibraryNuclide& nuclide : library.nuclides)
        if (nuclide.name == name)
            return &nuclide;
    return nullptr;
}

TEST(NuclideLibraryFile, FactoryLibrariesReadWithTheirLines) {
    for (const char* name : {"Roziz.lib", "Extended.lib"}) {
        std::string error;
        const auto library = ReadNuclideLibrary(SourceFolder() / "data" / "Lib" / name, &error);
        ASSERT_TRUE(library) << name << ": " << error;
        EXPECT_GT(library->nuclides.size(), 10u) << name;
        const LibraryNuclide* cesium = Find(*library, u"Cs137");
        ASSERT_NE(cesium, nullptr) << name;
        ASSERT_FALSE(cesium->lines.empty());
        bool line662 = false;
        // One matching line is enough, wherever it stands among the nuclide's lines; both the
        // energy and the intensity must fit on that same line.
        for (const GammaLine& line : cesium->lines)
            line662 = line662 || (std::abs(line.energy - 661.66) < 0.01 && line.intensity > 80);
        EXPECT_TRUE(line662) << name;
        ASSERT_NE(Find(*library, u"K 40"), nullptr) << "a four-letter name keeps its space";
    }
}

struct ParseCase {
    const char* what;
    // A string rather than a char pointer, so that a text can hold a zero byte. That case gives
    // its length, 28, because construction would otherwise stop at the zero, and splits its
    // literal because "\0137" would be read as the octal escape \013 followed by 7.
    std::string text;
    bool good;
    // Not compared when `good` is false.
    std::vector<std::pair<std::u16string, std::vector<GammaLine>>> nuclides;
};

TEST(NuclideLibraryFile, ParsesAsTheIdentificationLibraryLoads) {
    const ParseCase cases[] = {
        {"header, marker, nuclides with CR LF",
         "Title\r\n$Libdata\r\nCs137   30.17   Y\r\n   661.66  /85.1\r\n"
         "K 40    1.277E9 Y\r\n  1460.8 /10.7\r\n",
         true,
         {{u"Cs137", {{661.66, 85.1}}}, {u"K 40", {{1460.8, 10.7}}}}},
        {"no marker: no nuclides", "Cs137   30.17   Y\n   661.66  /85.1\n", true, {}},
        {"empty lines are passed over",
         "$Libdata\n\nCo60    5.27    Y\n\n1173.2/99.9\n1332.5/100\n\n",
         true,
         {{u"Co60", {{1173.2, 99.9}, {1332.5, 100}}}}},
        {"intensity written 1.2E 01",
         "$Libdata\nAm241\n59.54 /1.2E 01\n",
         true,
         {{u"Am241", {{59.54, 12}}}}},
        {"gamma line without a slash", "$Libdata\nCs137\n661.66 85.1\n", false, {}},
        {"gamma line before any nuclide", "$Libdata\n661.66/85.1\nCs137\n", false, {}},
        {"a stray number as the last line", "$Libdata\n661.66/85.1\n", true, {}},
        // Numbers and names as the library reads them: a number beyond a double
        // is infinite (no header), one below it 0 (a header); a name ends at a zero byte.
        {"numbers out of range",
         "$Libdata\nCs137\n1e400/1e-400\n1e-400 below\n-1e999/5\n",
         true,
         {{u"Cs137", {{HUGE_VAL, 0}}}, {u"1e-40", {{-HUGE_VAL, 5}}}}},
        {"a name with a zero byte",
         std::string("$Libdata\nCs\0"
                     "137\n661.66/85.1\n",
                     28),
         true,
         {{u"Cs", {{661.66, 85.1}}}}},
    };
    for (const ParseCase& c : cases) {
        std::string error;
        const auto library = ParseNuclideLibrary(c.text, &error);
        ASSERT_EQ(library.has_value(), c.good) << c.what;
        if (!library) {
            EXPECT_FALSE(error.empty()) << c.what;
            continue;
        }
        // The sizes must agree before the loops below index both sides.
        ASSERT_EQ(library->nuclides.size(), c.nuclides.size()) << c.what;
        for (size_t n = 0; n < c.nuclides.size(); ++n) {
            EXPECT_EQ(library->nuclides[n].name, c.nuclides[n].first) << c.what;
            const auto& lines = library->nuclides[n].lines;
            ASSERT_EQ(lines.size(), c.nuclides[n].second.size()) << c.what;
            for (size_t l = 0; l < lines.size(); ++l) {
                // Compared as floats, within a few units in the last place; infinities of the same
                // sign count as equal, which the out-of-range case needs.
                EXPECT_FLOAT_EQ(lines[l].energy, c.nuclides[n].second[l].energy) << c.what;
                EXPECT_FLOAT_EQ(lines[l].intensity, c.nuclides[n].second[l].intensity) << c.what;
            }
        }
    }
}

TEST(NuclideLibraryFile, BeyondTheNuclideLimitLinesGoToTheLastKept) {
    std::string text = "$Libdata\n";
    // The `<=` writes one nuclide too many: N0 to N400, with N400's line at 500 keV. N399 is the
    // last kept, so it ends with its own 499 and then 500.
    for (size_t n = 0; n <= kLibraryNuclideLimit; ++n)
        text += "N" + std::to_string(n) + "\n" + std::to_string(100 + n) + "/1\n";
    const auto library = ParseNuclideLibrary(text, nullptr);
    ASSERT_TRUE(library);
    ASSERT_EQ(library->nuclides.size(), kLibraryNuclideLimit);
    EXPECT_EQ(library->nuclides.back().lines.size(), 2u);
    EXPECT_DOUBLE_EQ(library->nuclides.back().lines[1].energy, 100.0 + kLibraryNuclideLimit);
}

TEST(NuclideLibraryFile, LinesAreCutWhereTheLibraryCutsThem) {
    // The slash beyond the 100th character is not seen: a bad gamma line.
    const std::string text = "$Libdata\nCs137\n661.66" + std::string(100, ' ') + "/85.1\n";
    // Six digits and point plus 100 blanks put the slash at character 107. The null error pointer
    // is allowed even when the text is refused.
    EXPECT_FALSE(ParseNuclideLibrary(text, nullptr));
}

TEST(NuclideLibraryFile, MissingFileSaysWhy) {
    std::string error;
    EXPECT_FALSE(ReadNuclideLibrary("/nonexistent/none.lib", &error));
    EXPECT_NE(error.find("none.lib"), std::string::npos);
}

TEST(LibraryFolder, ListsTheLibFilesByName) {
    QTemporaryDir temp;
    const fs::path folder = temp.path().toStdString();
    // Written out of order to show the sorting; "lib" has no dot and so is not a library name.
    for (const char* name : {"b.lib", "A.LIB", "notes.txt", "lib"})
        WriteFile(folder / name, "$Libdata\n");
    // A directory is left out even when its name ends in ".lib".
    fs::create_directory(folder / "folder.lib");
    EXPECT_EQ(ListLibraries(folder), (std::vector<std::u16string>{u"A.LIB", u"b.lib"}));
    EXPECT_TRUE(ListLibraries(folder / "missing").empty());
}

TEST(LibraryFolder, TheChoiceIsAFileOfTheFolder) {
    state::FileLayout files;
    files.libraryFolder = "/data/Lib";
    EXPECT_EQ(ChosenLibraryPath(files, u""), fs::path("/data/Lib/Roziz.lib"));
    EXPECT_EQ(ChosenLibraryPath(files, u"Extended.lib"), fs::path("/data/Lib/Extended.lib"));
    EXPECT_FALSE(ChosenLibraryPath(files, u"../Identify.set"));
    // Joining an absolute path to the folder would replace the folder altogether, so such a
    // setting has to be refused before the join.
    EXPECT_FALSE(ChosenLibraryPath(files, u"/etc/passwd"));
    EXPECT_FALSE(ChosenLibraryPath(files, u".."));
}

TEST(LibraryFolder, LibraryTextLineByLine) {
    QTemporaryDir temp;
    const fs::path file = fs::path(temp.path().toStdString()) / "x.lib";
    // The last line has no line end and must still be returned; the carriage returns must not
    // appear in the text.
    WriteFile(file, "Title\r\n$Libdata\r\nCs137\r\n661.66/85.1");
    std::vector<int> pauses;
    const auto lines = LibraryText(file, [&](int ms) { pauses.push_back(ms); });
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines,
              (std::vector<std::u16string>{u"Title", u"$Libdata", u"Cs137", u"661.66/85.1"}));
    WriteFile(file, "");
    EXPECT_FALSE(LibraryText(file, nullptr)) << "an empty file shows nothing";
    EXPECT_FALSE(
        LibraryText(file.parent_path() / "missing.lib", [&](int ms) { pauses.push_back(ms); }));
    // The list also covers the first, successful read, which must not pause either.
    EXPECT_TRUE(pauses.empty()) << "a missing file is not waited for";
}

}  // namespace
}  // namespace qarn::spectrum
