/*
 * Checks how a setup file changes the module-wide settings, calibration, language and library
 * name. The tests write a small file into the fixture's folder, load it and then read the result
 * back through Module(). Many expectations are the defaults of Settings, such as 3.1 for
 * sensitivity, so an unchanged default is the proof that a line was ignored.
 */
#include "isoscan/setup.h"

#include <gtest/gtest.h>

#include <string>

#include "isoscan/exports.h"
#include "isoscan/isoscan_test_support.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

// WriteSetup returns the path of the written file, so its result can go straight into
// LoadSetupFile.
class SetupTest : public IsoscanTest {
  protected:
    // A parameter section as the host writes it, around `body`.
    std::u16string WriteSetup(const std::string& body) {
        // The title line has to be there because the reader drops whatever follows the marker;
        // without it the first key of the body would be lost.
        return WriteFile("Identify.set", "$IDENTIFY_PARAMETER:\r\n\"output\"\r\n" + body);
    }
    const Settings& settings() { return Module().settings; }
};

TEST_F(SetupTest, MissingFileGivesThreeAndChangesNothing) {
    EXPECT_EQ(LoadSetupFile(PathOf("absent.set")), 3);
    EXPECT_TRUE(Module().setupPath.empty());
}

// The key and its value come without a marker before them, so they are never looked at. The load
// still counts as successful and the path is remembered.
TEST_F(SetupTest, FileWithoutMarkerIsAcceptedAndSetsNothing) {
    std::u16string path = WriteFile("Identify.set", "Peaksuchempfindlichkeit:\r\n2.5\r\n");
    EXPECT_EQ(LoadSetupFile(path), 0);
    EXPECT_EQ(Module().setupPath, path);
    EXPECT_FLOAT_EQ(settings().sensitivity, 3.1f);
}

// The first key stands where the title belongs and is dropped. Its 2.5 is then looked up as a key,
// matches nothing and is skipped, and Detektordicke takes 4 as usual.
TEST_F(SetupTest, LineAfterMarkerIsNeverAKey) {
    WriteFile("Identify.set",
              "$IDENTIFY_PARAMETER:\nPeaksuchempfindlichkeit:\n2.5\nDetektordicke:\n4\n");
    EXPECT_EQ(LoadSetupFile(PathOf("Identify.set")), 0);
    EXPECT_FLOAT_EQ(settings().sensitivity, 3.1f);
    EXPECT_FLOAT_EQ(settings().detectorThickness, 4.0f);
}

// Both line endings are mixed within one file, even between a key and its own value. A carriage
// return left on a line would break the exact key comparison.
TEST_F(SetupTest, ReadsValuesWithLfOrCrLf) {
    EXPECT_EQ(LoadSetupFile(WriteSetup("FWHM_FWHM1:\r\n0.5500\nDetektortyp:\n3\r\n"
                                       "Einheit_Bequerel:\r\n#TRUE#\r\n"
                                       "Energieeichung_Steigung:\r\n2.9\r\n"
                                       "Kalib3_Energie:\r\n778.91\r\n")),
              0);
    EXPECT_FLOAT_EQ(settings().fwhm1, 0.55f);
    EXPECT_EQ(settings().detectorType, 3);
    EXPECT_TRUE(settings().becquerel);
    EXPECT_FLOAT_EQ(Module().calibration.slope, 2.9f);
    EXPECT_FLOAT_EQ(Module().calibration.energy3, 778.91f);
}

// The first key differs by its small initial letter and the second by a trailing space. Both
// settings keep their defaults, 3.1 and 6.3.
TEST_F(SetupTest, KeysAreComparedExactly) {
    LoadSetupFile(WriteSetup("peaksuchempfindlichkeit:\r\n2.0\r\nDetektordicke: \r\n5\r\n"));
    EXPECT_FLOAT_EQ(settings().sensitivity, 3.1f);
    EXPECT_FLOAT_EQ(settings().detectorThickness, 6.3f);
}

TEST_F(SetupTest, UnknownKeysAndTheirValuesAreSkipped) {
    LoadSetupFile(
        WriteSetup("Peaksuchaufloesung:\r\n1.0\r\nEfficiency_Parameter:\r\n0.2\r\n"
                   "Detektorflaeche:\r\n4.9\r\n"));
    EXPECT_FLOAT_EQ(settings().detectorArea, 4.9f);
}

// The area key after "$END" is not reached, so the area stays at its default of 14.
TEST_F(SetupTest, ReadingStopsAtALineBeginningWithDollar) {
    LoadSetupFile(WriteSetup("Detektordicke:\r\n2\r\n$END\r\nDetektorflaeche:\r\n4.9\r\n"));
    EXPECT_FLOAT_EQ(settings().detectorThickness, 2.0f);
    EXPECT_FLOAT_EQ(settings().detectorArea, 14.0f);
}

TEST_F(SetupTest, ValueWithoutNumberStoresZero) {
    LoadSetupFile(WriteSetup("Detektordicke:\r\nabc\r\nDetektortyp:\r\nabc\r\n"));
    EXPECT_FLOAT_EQ(settings().detectorThickness, 0.0f);
    EXPECT_EQ(settings().detectorType, 0);
}

// The length counts the quotes, which are then removed: 17 letters make 19 characters and are
// taken, 18 letters make 20 and are refused. Two quotes alone are long enough and give an empty
// option.
TEST_F(SetupTest, ReportOptionTakesTwoToNineteenCharacters) {
    struct Case {
        std::string line;
        std::string option;
    };
    const Case cases[] = {
        {"\"peaks\"", "peaks"},
        {"\"unsurepeaks\"", "unsurepeaks"},
        {"\"\"", ""},
        {"\"abcdefghijklmnopq\"", "abcdefghijklmnopq"},  // 19 characters
        {"\"abcdefghijklmnopqr\"", "mdapeaks"},          // 20 characters
        {"\"abcdefghijklmnopqrstuvw\"", "mdapeaks"},     // 25 characters
        {"x", "mdapeaks"},
    };
    for (const Case& c : cases) {
        // A refused value leaves the option as it was, so it is set back before each case;
        // otherwise the result of the case before would show through.
        Module().settings.reportOption = "mdapeaks";
        LoadSetupFile(WriteSetup("Reportoption:\r\n" + c.line + "\r\n"));
        EXPECT_EQ(settings().reportOption, c.option) << c.line;
    }
}

// English wins when both keys are true. A language key that is present but not true leads to 0,
// and "#TRUE " without its closing sign does not count as true.
TEST_F(SetupTest, LanguageFollowsTheLanguageKeys) {
    struct Case {
        std::string body;
        int32_t offset;
    };
    const Case cases[] = {
        {"Sprache_englisch:\r\n#FALSE#\r\n", 0},
        {"Sprache_englisch:\r\n#TRUE#\r\nSprache_russisch:\r\n#TRUE#\r\n", 1000},
        {"Sprache_englisch:\r\n#FALSE#\r\nSprache_russisch:\r\n#TRUE#\r\n", 2000},
        {"Sprache_russisch:\r\n#TRUE \r\n", 0},
        {"Detektortyp:\r\n1\r\n", 2000},  // neither key: the language stays
    };
    // Starting from 2000 tells the cases that end at 0 or 1000 from a load that left the language
    // alone.
    Module().languageOffset = 2000;
    for (const Case& c : cases) {
        LoadSetupFile(WriteSetup(c.body));
        EXPECT_EQ(Module().languageOffset, c.offset) << c.body;
        Module().languageOffset = 2000;
    }
}

// The second file names neither the thickness nor the library. The thickness of 2 survives from
// the first load, while the library name, stored with its quotes, becomes empty.
TEST_F(SetupTest, SettingsPersistButTheStandardLibraryNameIsCleared) {
    LoadSetupFile(WriteSetup("Detektordicke:\r\n2\r\nStandard_Bibliothek:\r\n\"x.lib\"\r\n"));
    EXPECT_EQ(Module().standardLibraryName, u"\"x.lib\"");
    LoadSetupFile(WriteSetup("Detektorflaeche:\r\n3\r\n"));
    EXPECT_FLOAT_EQ(settings().detectorThickness, 2.0f);
    EXPECT_FLOAT_EQ(settings().detectorArea, 3.0f);
    EXPECT_TRUE(Module().standardLibraryName.empty());
}

// The line has 121 characters, the opening quote included, and 100 of them are kept. The key after
// it must still be found.
TEST_F(SetupTest, LinesAreCutToOneHundredCharacters) {
    std::string longName = "\"" + std::string(120, 'a');
    LoadSetupFile(
        WriteSetup("Standard_Bibliothek:\r\n" + longName + "\r\nDetektordicke:\r\n2\r\n"));
    EXPECT_EQ(Module().standardLibraryName.size(), 100u);
    EXPECT_FLOAT_EQ(settings().detectorThickness, 2.0f);
}

// The remembered path has the spelling found on disk, which matters where file names are
// case-sensitive.
TEST_F(SetupTest, DefaultSetupComesFromTheProgramFolderWithoutRegardToCase) {
    WriteFile("IDENTIFY.SET", "$IDENTIFY_PARAMETER:\r\n\"output\"\r\nDetektordicke:\r\n2\r\n");
    LoadDefaultSetupIfNone();
    EXPECT_EQ(Module().setupPath, PathOf("IDENTIFY.SET"));
    EXPECT_FLOAT_EQ(settings().detectorThickness, 2.0f);
}

}  // namespace
}  // namespace isoscan
