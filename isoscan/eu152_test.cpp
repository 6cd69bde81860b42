/*
 * Checks the europium calibration in two halves, both working on the global Module() state. The
 * first puts peaks in by hand, calls CalibrateFromPeaks and reads the outcome from the calibration
 * record and the report text, so the peak search itself is not exercised. The second sets the
 * calibration record directly, rewrites a setup file in the fixture's temporary folder and
 * compares the resulting bytes.
 */
#include "isoscan/eu152.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "isoscan/assignment_test_support.h"
#include "isoscan/calibration.h"
#include "isoscan/report.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

// The true scale of the test spectra: E = 3 + 6.05 x; the run starts from E = 6 x.
float ChannelOf(float energy) {
    // Inverse of the true scale: 344.28 keV gives 341.28 / 6.05 = 56.410 and 1408 keV gives 1405 /
    // 6.05 = 232.231, the channels the report is expected to list.
    return (energy - 3.0f) / 6.05f;
}

class Eu152Test : public PreparedRunTest {
  protected:
    void SetUp() override {
        PreparedRunTest::SetUp();
        WriteFile("r5.dat", "1,2\r\n\"0\",1.205,Air\r\n1,5.0\r\n10000,0.02\r\n\r\n");
        Settings& s = Module().settings;
        s.fwhm1 = 10.0f;
        s.fwhm2 = 20.0f;
        // Off the true scale, yet close enough for the lines to be matched: channel 56.410 first
        // reads as 338.46 keV, about 6 keV below the line it stands for.
        Module().calibration.slope = 6.0f;
    }

    void AddLine(float energy) { AddPeak(ChannelOf(energy), 10000.0f, 100.0f); }
};

TEST_F(Eu152Test, ThreeLinesGiveTheCalibrationListedByEnergy) {
    // 121.78 and 964.08 keV are not calibration lines. They show that the three points are chosen
    // by where they lie and not by their rank among the peaks.
    for (float energy : {121.78f, 344.28f, 778.91f, 964.08f, 1408.0f}) {
        AddLine(energy);
    }
    ASSERT_TRUE(CalibrateFromPeaks()) << Utf8(ReportText());
    const CalibrationRecord& c = Module().calibration;
    EXPECT_EQ(c.kind, 3);
    for (float energy : {344.28f, 778.91f, 1408.0f}) {
        EXPECT_NEAR(EnergyOfChannel(ChannelOf(energy)), energy, 0.01f) << energy;
    }
    EXPECT_FLOAT_EQ(c.energy1, 1408.0f);
    EXPECT_FLOAT_EQ(c.energy2, 344.28f);
    EXPECT_FLOAT_EQ(c.energy3, 778.91f);
    EXPECT_NEAR(c.slope, 6.05f, 1e-3f);
    EXPECT_NEAR(c.offset, 3.0f, 0.05f);
    const std::u16string report = ReportText();
    // The peaks lie on a straight line, which leaves only rounding noise in the quadratic term, so
    // the text between the offset and the list of points is not compared.
    EXPECT_TRUE(report.starts_with(u"E= 6.050*n + 3.000 ")) << Utf8(report);
    EXPECT_TRUE(
        report.ends_with(u"\r\n\r\nCalibration points:"
                         u"\r\n  56.410 ->  344.280 keV"
                         u"\r\n 128.250 ->  778.910 keV"
                         u"\r\n 232.231 -> 1408.000 keV\r\n"))
        << Utf8(report);
}

TEST_F(Eu152Test, FailuresKeepThePreviousCalibration) {
    struct Case {
        const char* what;
        std::vector<float> channels;  // at the starting scale of 6 keV per channel
        std::u16string_view text;
    };
    // A channel times 6 is the energy first read: 483.33 gives 2900 keV, 100 gives 600 keV, 57.38
    // gives 344.28 keV and 234.67 gives 1408 keV. The last two cases keep a valid highest peak, so
    // that the failure comes from the missing line.
    const Case cases[] = {
        {"highest peak at 2900 keV",
         {57.38f, 129.82f, 483.33f},
         u"Error:   highest peak energy\r\nfound in spectrum is not\r\nin the range 700...2800 "
         u"keV.\r\n\r\n"},
        {"highest peak at 600 keV", {57.38f, 100.0f}, u"highest peak energy"},
        {"no peak at all", {}, u"highest peak energy"},
        {"nothing near 344.28 keV",
         {129.82f, 234.67f},
         u"Error:   No calibration peak near 344.28 keV.\r\n\r\n"},
        {"nothing near 778.91 keV",
         {57.38f, 234.67f},
         u"Error:   No calibration peak near 778.91 keV.\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // The framework has already called SetUp once and will call TearDown once more, so this
        // order keeps the calls paired while each case starts from a fresh state.
        TearDown();
        SetUp();
        for (float channel : c.channels) {
            AddPeak(channel, 10000.0f, 100.0f);
        }
        const CalibrationRecord before = Module().calibration;
        EXPECT_FALSE(CalibrateFromPeaks()) << c.what;
        EXPECT_NE(ReportText().find(c.text), std::u16string::npos)
            << c.what << ": " << Utf8(ReportText());
        const CalibrationRecord& after = Module().calibration;
        // The record is packed and has no padding, so comparing bytes covers every field, kind and
        // status included.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.what;
    }
}

class SetupRewriteTest : public IsoscanTest {};

// Binary mode keeps CR LF visible to the comparisons; a file that cannot be opened reads as an
// empty string.
std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SetupRewriteTest, OnlyTheNineValueLinesChangeAndEveryLineEndsWithCrLf) {
    const std::string longLine(150, 'x');
    const std::string before =
        "Comment line\n" + longLine +
        "\n$IDENTIFY_PARAMETER:\r\n\"output\"\nEnergieeichung_Steigung:\n6.0\n"
        "Energieeichung_Offset:\r\n0\nEnergieeichung_Quadrat:\n0\nFWHM_FWHM1:\n23.0\n"
        "Kalib1_Kanal:\n1\nKalib1_Energie:\n1\nKalib2_Kanal:\n2\nKalib2_Energie:\n2\n"
        "Kalib3_Kanal:\n3\nKalib3_Energie:\n3\nAbstand_Quelle:\n0";
    std::u16string path = WriteFile("Identify.set", before);
    CalibrationRecord& c = Module().calibration;
    c = CalibrationRecord{3,       1,       232.2314f, 1408.0f, 56.4099f, 344.28f,
                          128.25f, 778.91f, 6.05f,     3.0f,    -1.5e-6f};
    ASSERT_TRUE(RewriteSetupCalibration(path));
    // The three coefficients come out in exponent form with six decimals (6.05 as 6.050000e+00),
    // channels and energies with four (344.28 as 344.2800). The last line gains the line end it
    // lacked.
    const std::string expected =
        "Comment line\r\n" + longLine +
        "\r\n$IDENTIFY_PARAMETER:\r\n\"output\"\r\nEnergieeichung_Steigung:\r\n6.050000e+00\r\n"
        "Energieeichung_Offset:\r\n3.000000e+00\r\nEnergieeichung_Quadrat:\r\n-1.500000e-06\r\n"
        "FWHM_FWHM1:\r\n23.0\r\nKalib1_Kanal:\r\n232.2314\r\nKalib1_Energie:\r\n1408.0000\r\n"
        "Kalib2_Kanal:\r\n56.4099\r\nKalib2_Energie:\r\n344.2800\r\nKalib3_Kanal:\r\n128.2500\r\n"
        "Kalib3_Energie:\r\n778.9100\r\nAbstand_Quelle:\r\n0\r\n";
    EXPECT_EQ(ReadWhole(folder_ / "Identify.set"), expected);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "setup.tmp"));
}

TEST_F(SetupRewriteTest, StaleTemporaryLinkIsNotFollowedAndTheModeStays) {
    std::u16string path = WriteFile("Identify.set", "Kalib1_Kanal:\n1\n");
    std::filesystem::permissions(folder_ / "Identify.set", std::filesystem::perms(0640));
    WriteFile("elsewhere", "untouched");
    // Writing to setup.tmp through this link would overwrite "elsewhere", so its content tells
    // whether the link was followed.
    std::filesystem::create_symlink(folder_ / "elsewhere", folder_ / "setup.tmp");
    Module().calibration.channel1 = 2.5f;
    ASSERT_TRUE(RewriteSetupCalibration(path));
    EXPECT_EQ(ReadWhole(folder_ / "Identify.set"), "Kalib1_Kanal:\r\n2.5000\r\n");
    EXPECT_EQ(ReadWhole(folder_ / "elsewhere"), "untouched");
    EXPECT_EQ(std::filesystem::status(folder_ / "Identify.set").permissions(),
              std::filesystem::perms(0640));
}

TEST_F(SetupRewriteTest, LinkIsFollowedAndItsTargetWrittenInItsFolder) {
    namespace fs = std::filesystem;
    fs::create_directory(folder_ / "shared");
    WriteFile("shared/Identify.set", "Kalib1_Kanal:\n1\n");
    fs::create_symlink(folder_ / "shared" / "Identify.set", folder_ / "Identify.set");
    Module().calibration.channel1 = 2.5f;
    ASSERT_TRUE(RewriteSetupCalibration(PathOf("Identify.set")));
    // Moving the finished temporary file onto the link's own path would leave a plain file here
    // and the target unchanged.
    EXPECT_TRUE(fs::is_symlink(folder_ / "Identify.set"));
    EXPECT_EQ(ReadWhole(folder_ / "shared" / "Identify.set"), "Kalib1_Kanal:\r\n2.5000\r\n");
    EXPECT_FALSE(fs::exists(folder_ / "setup.tmp"));
    EXPECT_FALSE(fs::exists(folder_ / "shared" / "setup.tmp"));
}

// Marked read-only, the setup stays as it is, whoever asks (root may write any file).
TEST_F(SetupRewriteTest, ReadOnlySetupIsRefused) {
    std::u16string path = WriteFile("Identify.set", "Kalib1_Kanal:\n1\n");
    std::filesystem::permissions(folder_ / "Identify.set", std::filesystem::perms(0444));
    Module().calibration.channel1 = 2.5f;
    EXPECT_FALSE(RewriteSetupCalibration(path));
    EXPECT_EQ(ReadWhole(folder_ / "Identify.set"), "Kalib1_Kanal:\n1\n");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "setup.tmp"));
}

TEST_F(SetupRewriteTest, MissingSetupOrUnwritableFolderChangesNothing) {
    EXPECT_FALSE(RewriteSetupCalibration(PathOf("missing.set")));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "setup.tmp"));
    // The temporary file cannot be created: the setup stays as it was.
    std::u16string path = WriteFile("Identify.set", "Energieeichung_Steigung:\n6.0\n");
    // A directory of this name blocks the temporary file even for root, whom folder permissions
    // would not stop. It is made only now because the check above expects no setup.tmp.
    std::filesystem::create_directory(folder_ / "setup.tmp");
    EXPECT_FALSE(RewriteSetupCalibration(path));
    EXPECT_EQ(ReadWhole(folder_ / "Identify.set"), "Energieeichung_Steigung:\n6.0\n");
}

}  // namespace
}  // namespace isoscan
