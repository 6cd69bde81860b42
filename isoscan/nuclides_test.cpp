/*
 * Exercises library loading, category properties, the energy index and the choice of the standard
 * library, then the material data pool, using small files written by the tests themselves. Results
 * are read back through the accessors and Module(), so each test depends on the fixture starting
 * it without a loaded library. Several tests load twice on purpose, to show what a second or
 * failed load keeps and what it discards.
 */
#include "isoscan/nuclides.h"

#include <gtest/gtest.h>

#include <string>

#include "isoscan/data_pool.h"
#include "isoscan/isoscan_test_support.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

class NuclidesTest : public IsoscanTest {
  protected:
    // Writes the same file name each time, so a later call in one test replaces both the file and
    // the loaded library.
    int32_t Load(const std::string& content) {
        return LoadLibraryFile(WriteFile("test.lib", content));
    }
};

// The blanks in the header lines matter, because half-life and unit are read from fixed columns.
// The title before "$Libdata" must not be taken for data.
const std::string kTwoNuclides =
    "Test library\r\n$Libdata\r\n"
    "Cs137   30.17   Y\r\n"
    "  661.66     /85.1\r\n"
    "K 40    1.277E9 Y\r\n"
    " 1460.8      /10.7\r\n";

TEST_F(NuclidesTest, LoadsNamesHalfLivesAndLines) {
    ASSERT_EQ(Load(kTwoNuclides), 0);
    ASSERT_EQ(NuclideCount(), 2);
    EXPECT_STREQ(NuclideAt(1).name, "Cs137");
    // "K 40 " keeps its fifth character, a blank, which the properties file has to repeat to
    // match.
    EXPECT_STREQ(NuclideAt(2).name, "K 40 ");
    EXPECT_FLOAT_EQ(NuclideAt(1).halfLife, 30.17f * 31557600.0f);
    EXPECT_FLOAT_EQ(NuclideAt(2).halfLife, 1.277e9f * 31557600.0f);
    ASSERT_EQ(NuclideAt(1).lines.size(), 1u);
    EXPECT_FLOAT_EQ(NuclideAt(1).lines[0].energy, 661.66f);
    EXPECT_FLOAT_EQ(NuclideAt(1).lines[0].intensity, 85.1f);
    EXPECT_EQ(TotalLineCount(), 2);
    EXPECT_EQ(Module().nuclides.libraryPath, PathOf("test.lib"));
}

// Two-letter units start exactly at the unit column, while one-letter units need a blank there or
// after it. Without a unit the number stands as seconds, and the seven-character header still
// counts as a nuclide but has no half-life.
TEST_F(NuclidesTest, HalfLifeUnitsAreSearchedInTableOrder) {
    struct Case {
        std::string header;
        float seconds;
    };
    const Case cases[] = {
        {"Co60    5.2714   Y", 5.2714f * 31557600.0f},
        {"Co60    5.2714 US", 5.2714f * 1e-6f},
        {"Co60    5.2714 MS", 5.2714f * 0.001f},
        {"Co60    5.2714  M", 5.2714f * 60.0f},
        {"Co60    5.2714  H", 5.2714f * 3600.0f},
        {"Co60    5.2714  D", 5.2714f * 86400.0f},
        {"Co60    5.2714 GY", 5.2714f * 3.15576e16f},
        {"Co60    5.2714", 5.2714f},  // no unit
        {"Co60   ", 0.0f},            // shorter than 8 characters
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Load("$Libdata\n" + c.header + "\n 1173.2 /99.85\n"), 0) << c.header;
        EXPECT_STREQ(NuclideAt(1).name, "Co60 ") << c.header;
        EXPECT_FLOAT_EQ(NuclideAt(1).halfLife, c.seconds) << c.header;
    }
}

// A missing marker is not a format error: the load succeeds with an empty table.
TEST_F(NuclidesTest, WithoutDataMarkerNothingIsLoaded) {
    EXPECT_EQ(Load("Cs137   30.17   Y\n661.66 /85.1\n"), 0);
    EXPECT_EQ(NuclideCount(), 0);
}

// "1.2E 01" must become 1.2E+01, which is 12, while the plain number on the next line passes
// through unchanged.
TEST_F(NuclidesTest, IntensityWithSpacedExponent) {
    ASSERT_EQ(Load("$Libdata\nNa22    2.6018  Y\n 511.0  /1.2E 01\n 1274.5 /99.94\n"), 0);
    EXPECT_FLOAT_EQ(NuclideAt(1).lines[0].intensity, 12.0f);
    EXPECT_FLOAT_EQ(NuclideAt(1).lines[1].intensity, 99.94f);
}

// The good library loaded first proves that a failed load also removes earlier nuclides. In the
// final case the gamma line is surrounded by blank lines; it can only count as the last line if
// those are not data.
TEST_F(NuclidesTest, FormatErrorsEmptyTheTable) {
    ASSERT_EQ(Load(kTwoNuclides), 0);
    // A gamma line before any nuclide, not the last line.
    EXPECT_EQ(Load("$Libdata\n 661.66 /85.1\nCs137   30.17   Y\n"), 2);
    EXPECT_EQ(NuclideCount(), 0);
    EXPECT_EQ(Module().nuclides.libraryPath, PathOf("test.lib"));
    // A gamma line without a slash.
    EXPECT_EQ(Load("$Libdata\nCs137   30.17   Y\n 661.66 85.1\n"), 2);
    EXPECT_EQ(NuclideCount(), 0);
    // A lone gamma line at the very end is ignored.
    EXPECT_EQ(Load("$Libdata\n\n 661.66 /85.1\n\n"), 0);
}

// Unlike a format error, a file that cannot be opened must leave both the nuclides and the path as
// they were.
TEST_F(NuclidesTest, MissingFileKeepsTheTable) {
    ASSERT_EQ(Load(kTwoNuclides), 0);
    EXPECT_EQ(LoadLibraryFile(PathOf("absent.lib")), 3);
    EXPECT_EQ(NuclideCount(), 2);
    EXPECT_EQ(Module().nuclides.libraryPath, PathOf("test.lib"));
}

TEST_F(NuclidesTest, LineIndexIsSortedAndKeepsLoadOrderForEqualEnergies) {
    ASSERT_EQ(Load("$Libdata\n"
                   "AAAAA   1  D\n 300.0 /1\n 100.0 /1\n"
                   "BBBBB   1  D\n 200.0 /1\n 100.0 /2\n"
                   "CCCCC   1  D\n 100.0 /3\n"),
              0);
    ASSERT_EQ(TotalLineCount(), 5);
    // The three lines at 100 come first, in load order of their nuclides, then 200 and 300. Their
    // intensities 1, 2 and 3 play no part in the order.
    const LineRef expected[] = {{1, 2}, {2, 2}, {3, 1}, {2, 1}, {1, 1}};
    for (int32_t position = 1; position <= 5; ++position) {
        // The index starts at position 1 and the expected array at 0, hence the shift.
        EXPECT_EQ(LineIndexAt(position).nuclide, expected[position - 1].nuclide) << position;
        EXPECT_EQ(LineIndexAt(position).line, expected[position - 1].line) << position;
    }
}

TEST_F(NuclidesTest, AtMostFourHundredNuclides) {
    std::string content = "$Libdata\n";
    // Builds N1000 to N1400, one more than the limit, each with a five-character name and one
    // line.
    for (int i = 0; i < 401; ++i) {
        content += "N" + std::to_string(1000 + i) + "   1  D\n 100 /1\n";
    }
    ASSERT_EQ(Load(content), 0);
    EXPECT_EQ(NuclideCount(), 400);
    EXPECT_EQ(NuclideAt(400).lines.size(), 2u);  // the 401st nuclide's line joins the 400th
}

TEST_F(NuclidesTest, PropertiesSetCategoryFlags) {
    ASSERT_EQ(Load(kTwoNuclides), 0);
    // Only the second and third rows apply. "Cs13:" differs from "Cs137" in the fifth character,
    // the NUCLEAR row has no colon, and Xx999 is not in the library. The mixed case shows that the
    // words are compared regardless of case.
    std::u16string npf = WriteFile("test.npf",
                                   "Cs13:INDUSTRIAL\r\n"
                                   "Cs137: Industrial, medical\r\n"
                                   "K 40 :natural\r\n"
                                   "K 40  NUCLEAR\r\n"
                                   "Xx999:SUSPECT\r\n");
    EXPECT_EQ(LoadPropertiesFile(npf), 0);
    EXPECT_EQ(NuclideAt(1).categories, kIndustrial | kMedical);
    EXPECT_EQ(NuclideAt(2).categories, kNatural);
    EXPECT_TRUE(Module().nuclides.propertiesLoaded);
}

// The empty table is reported as 4 although the file exists. A missing file must not mark the
// properties as loaded.
TEST_F(NuclidesTest, PropertiesNeedALibraryAndAFile) {
    EXPECT_EQ(LoadPropertiesFile(WriteFile("a.npf", "Cs137:MEDICAL\n")), 4);
    ASSERT_EQ(Load(kTwoNuclides), 0);
    EXPECT_EQ(LoadPropertiesFile(PathOf("absent.npf")), 3);
    EXPECT_FALSE(Module().nuclides.propertiesLoaded);
}

// The first call finds no library path and returns 4. The upper-case ".LIB" shows that the
// extension is recognised in either case.
TEST_F(NuclidesTest, PropertiesOfTheLoadedLibraryReplaceTheExtension) {
    EXPECT_EQ(LoadLibraryProperties(), 4);
    ASSERT_EQ(LoadLibraryFile(WriteFile("Roziz.LIB", kTwoNuclides)), 0);
    WriteFile("Roziz.npf", "Cs137:SUSPECT\n");
    EXPECT_EQ(LoadLibraryProperties(), 0);
    EXPECT_EQ(NuclideAt(1).categories, kSuspect);
    // A new library load forgets the properties.
    ASSERT_EQ(LoadLibraryFile(PathOf("Roziz.LIB")), 0);
    EXPECT_FALSE(Module().nuclides.propertiesLoaded);
    EXPECT_EQ(NuclideAt(1).categories, 0u);
}

TEST_F(NuclidesTest, StandardLibraryByNameThenByFileNameThenDefault) {
    WriteFile("mine.lib", "$Libdata\nAm241   432.6   Y\n 59.54 /35.9\n");
    WriteFile("standard.lib", kTwoNuclides);

    Module().standardLibraryName = u"\"" + PathOf("mine.lib") + u"\"";
    LoadStandardLibrary();
    EXPECT_EQ(Module().nuclides.libraryPath, PathOf("mine.lib"));

    // This folder does not exist in the test, so the name has to be cut at the last backslash and
    // searched for by file name alone.
    Module().standardLibraryName = u"\"\\Storage Card\\Lib\\mine.lib\"";
    LoadStandardLibrary();
    EXPECT_EQ(Module().nuclides.libraryPath, PathOf("mine.lib"));

    Module().standardLibraryName.clear();
    LoadStandardLibrary();
    EXPECT_EQ(Module().nuclides.libraryPath, PathOf("standard.lib"));
    // Two nuclides identify the default library, since mine.lib holds just one.
    EXPECT_EQ(NuclideCount(), 2);
}

// The first line gives three materials with two values each. A block starts with material number,
// density and name, followed by rows of energy and attenuation.
class DataPoolTest : public IsoscanTest {
  protected:
    void SetUp() override {
        IsoscanTest::SetUp();
        WriteFile("R5.dat",
                  "3,2\r\n"
                  "\"0\",1.2,Air\r\n10,5.0\r\n3000,0.03\r\n"
                  "\"1\",1000,Water\r\n10,5.3\r\n3000,0.04\r\n"
                  "\"2\",11350,Lead\r\n10,130\r\n3000,0.042\r\n"
                  "\r\n");
    }
};

// With equal numbers a single block must fill both tables; stopping after the first match would
// leave the other at zero.
TEST_F(DataPoolTest, OneMaterialNumberServesSourceAndAbsorber) {
    Module().settings.sourceMaterial = 2;
    Module().settings.absorberMaterial = 2;
    ASSERT_TRUE(LoadDataPool());
    const DataPool& pool = Module().dataPool;
    EXPECT_FLOAT_EQ(pool.absorber.density, 11350.0f);
    EXPECT_FLOAT_EQ(pool.source.density, 11350.0f);
    EXPECT_FLOAT_EQ(pool.source.energy[1], 3000.0f);
    EXPECT_FLOAT_EQ(pool.source.attenuation[0], 130.0f);
    EXPECT_FLOAT_EQ(pool.absorber.attenuation[1], 0.042f);
}

// The absorber's block precedes the source's in the file, so the result must not depend on which
// is met first. Different densities would expose a swap.
TEST_F(DataPoolTest, SourceAndAbsorberFromTheirOwnBlocks) {
    Module().settings.sourceMaterial = 1;
    Module().settings.absorberMaterial = 0;
    ASSERT_TRUE(LoadDataPool());
    const DataPool& pool = Module().dataPool;
    EXPECT_FLOAT_EQ(pool.source.density, 1000.0f);
    EXPECT_FLOAT_EQ(pool.source.attenuation[0], 5.3f);
    EXPECT_FLOAT_EQ(pool.absorber.density, 1.2f);
    EXPECT_FLOAT_EQ(pool.absorber.attenuation[1], 0.03f);
    EXPECT_EQ(pool.valuesPerMaterial, 2);
}

// An unknown material number is no failure: the load returns true and the tables stay at zero.
TEST_F(DataPoolTest, MaterialMissingFromTheFileLeavesZeroTables) {
    Module().settings.absorberMaterial = 7;
    ASSERT_TRUE(LoadDataPool());
    EXPECT_FLOAT_EQ(Module().dataPool.absorber.energy[0], 0.0f);
    EXPECT_FLOAT_EQ(Module().dataPool.absorber.density, 0.0f);
}

TEST_F(DataPoolTest, MissingOrDamagedFile) {
    char16_t text[200] = {};
    BeginReport(text, 200);
    std::filesystem::remove(folder_ / "R5.dat");
    EXPECT_FALSE(LoadDataPool());
    EXPECT_EQ(std::u16string(text), u"Error:   Could not open file \"r5.dat\".\r\n\r\n");
    // Starting the report again makes the next comparison see the second message alone.
    BeginReport(text, 200);
    WriteFile("r5.dat", "garbage\r\n");
    EXPECT_FALSE(LoadDataPool());
    EXPECT_EQ(std::u16string(text), u"Error:   Data pool \"r5.dat\" faulty.\r\n\r\n");
    // Ends the report while its local buffer still exists.
    EndReport();
}

}  // namespace
}  // namespace isoscan
