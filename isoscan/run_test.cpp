/*
 * Drives the exported calls end to end with small setup, library and data pool files and compares
 * the report texts, the result flags and the module state left behind. Which files a test writes
 * decides how far its run gets, so a missing file is often the point of the test. Most tests use
 * the same flat spectrum, in which no peak can be found, and this keeps the expected reports short
 * and predictable.
 */
#include "isoscan/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isoscan/exports.h"
#include "isoscan/isoscan_test_support.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

// The slope of 3.0 is what the tests look for later, as "E= 3.000*n" in the report and as the
// calibration in force. The quoted word is the report option and selects the sections of a plain
// run.
constexpr std::string_view kSetup =
    "$IDENTIFY_PARAMETER:\r\n\"output\"\r\nEnergieeichung_Steigung:\r\n3.0\r\n";
constexpr std::string_view kLibrary = "$Libdata\r\nCs137   30.17   Y\r\n  661.66  /85.1\r\n";
constexpr std::string_view kPool = "1,2\r\n\"0\",1.205,Air\r\n1,5.0\r\n10000,0.02\r\n\r\n";

class RunTest : public IsoscanTest {
  protected:
    // 512 channels of 7 counts: flat, so the peak search has nothing to find.
    std::vector<uint32_t> counts_ = std::vector<uint32_t>(512, 7);
};

// No file is written, so setup, library and properties are missing together and three result bits
// are expected. The run goes on after those warnings and ends at the data pool error.
TEST_F(RunTest, FlagRunWithoutSetupWritesTitleAndWarning) {
    uint32_t result =
        RunIdentifyFlag(counts_.data(), 512, 100.0f, 100.0f, report_, 8192, kRunHeader, nullptr);
    EXPECT_NE(result & kResultNoSetup, 0u);
    EXPECT_NE(result & kResultNoLibrary, 0u);
    EXPECT_NE(result & kResultNoProperties, 0u);
    EXPECT_EQ(ReportText(),
              u"Isoscan (1.03.0000)\r\n\r\n"
              u"Warning: No setup loaded.\r\n\r\n"
              u"Warning: No nuclides loaded.\r\n\r\n"
              u"Error:   Could not open file \"r5.dat\".\r\n\r\n");
}

// The title alone has 23 characters and cannot fit into 10. The 'x' placed first proves that the
// call itself empties the buffer and does not just leave it alone.
TEST_F(RunTest, SmallBufferStaysEmpty) {
    report_[0] = u'x';
    RunIdentifyEx(counts_.data(), 512, 100.0f, 100.0f, report_, 10, nullptr);
    EXPECT_EQ(ReportText(), u"");
}

TEST_F(RunTest, PlainRunLoadsWhatItNeedsAndPrintsTheFormula) {
    WriteFile("identify.set", kSetup);
    WriteFile("standard.lib", kLibrary);
    WriteFile("r5.dat", kPool);
    RunIdentifyEx(counts_.data(), 512, 100.0f, 100.0f, report_, 8192, nullptr);
    const std::u16string report = ReportText();
    // The beginning and the end are compared separately, because the detectable mass printed
    // between them is a computed number that this test does not fix.
    EXPECT_TRUE(report.starts_with(
        u"Isoscan (1.03.0000)\r\n\r\nSetup: \"" + PathOf("identify.set") +
        u"\"\r\n\r\nNuclide library: \"" + PathOf("standard.lib") +
        u"\"\r\n\r\nE= 3.000*n + 0.000 + 0.000e+00*n²\r\n\r\n"
        u"*** identified nuclides ***\r\n\r\n\r\n*** nuclides not found ***\r\n\r\nCs137, < "))
        << Utf8(report);
    // A flat spectrum: nothing found, the library line's detectable mass, no peak.
    EXPECT_TRUE(report.ends_with(
        u" kg/m²\r\n\r\npeaks not assigned:\r\n\r\nEnergy FWHM(keV) Peak area\r\n"))
        << Utf8(report);
    // Channel range and times remain in the module state after the run, unlike the arrays checked
    // below.
    EXPECT_EQ(Module().channelCount, 512);
    EXPECT_EQ(Module().lastChannel, 511);
    EXPECT_FLOAT_EQ(Module().liveTime, 100.0f);
    EXPECT_TRUE(Module().run.counts.empty());  // per-run arrays are gone after the run
}

TEST_F(RunTest, FlagRunsSelectHeaderAndFormula) {
    WriteFile("identify.set", kSetup);
    WriteFile("standard.lib", kLibrary);
    WriteFile("standard.npf", "Cs137:INDUSTRIAL\r\n");
    WriteFile("r5.dat", kPool);
    // With the formula bit alone, the title, setup and library lines must be absent although the
    // files were loaded.
    uint32_t result =
        RunIdentifyFlag(counts_.data(), 512, 100.0f, 100.0f, report_, 8192, kRunFormula, nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(ReportText(), u"E= 3.000*n + 0.000 + 0.000e+00*n²\r\n\r\n\r\n");
    EXPECT_TRUE(Module().nuclides.propertiesLoaded);
    // Quiet: all other bits ignored, error texts still written.
    CalibrationRecord bad{};
    // Both points lie on channel 10 but have energies 50 and 60, so no line can pass through them
    // and the calibration is refused.
    bad.kind = 2;
    bad.channel1 = 10.0f;
    bad.energy1 = 50.0f;
    bad.channel2 = 10.0f;
    bad.energy2 = 60.0f;
    result = RunIdentifyFlag(counts_.data(), 512, 100.0f, 100.0f, report_, 8192,
                             kRunQuiet | kRunHeader | kRunFormula, &bad);
    // The refusal shows in the report text, not in the result flags.
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(ReportText(), u"Error:   Energy calibration failed.\r\n\r\n");
    // Without a buffer nothing at all is written, and the flags still come back.
    Module().setupPath.clear();
    // Both steps are needed: with the path still set no load would be tried, and with the file
    // still there it would simply be loaded again. Library and properties stay loaded from the
    // first run, so the missing setup is the one bit expected.
    std::filesystem::remove(folder_ / "identify.set");
    EXPECT_EQ(RunIdentifyFlag(counts_.data(), 512, 1.0f, 1.0f, nullptr, 0, kRunHeader, &bad),
              kResultNoSetup);
}

TEST_F(RunTest, RejectedCalibrationKeepsTheOneInForce) {
    WriteFile("identify.set", kSetup);
    WriteFile("r5.dat", kPool);
    CalibrationRecord bad{};
    // A kind that is not accepted; the slope of 3.0 from the setup must survive the attempt.
    bad.kind = 9;
    RunIdentifyEx(counts_.data(), 512, 100.0f, 100.0f, report_, 8192, &bad);
    EXPECT_TRUE(ReportText().ends_with(u"Error:   Energy calibration failed.\r\n\r\n"));
    EXPECT_FLOAT_EQ(Module().calibration.slope, 3.0f);
}

TEST_F(RunTest, CountsAndBackgroundBecomeFloats) {
    std::vector<uint32_t> background(512, 3);
    // Above the range of a signed 32-bit integer, so a conversion through int32_t would show up as
    // a wrong value. 4000000000 is exactly representable as a float.
    counts_[5] = 4000000000u;
    ASSERT_TRUE(PrepareSpectrum(counts_.data(), background.data(), 512));
    const RunArrays& run = Module().run;
    EXPECT_EQ(run.counts.size(), 512u);
    EXPECT_FLOAT_EQ(run.counts[5], 4e9f);
    EXPECT_FLOAT_EQ(run.counts[6], 7.0f);
    EXPECT_FLOAT_EQ(run.background[0], 3.0f);
    EXPECT_EQ(run.marker.size(), 512u);
    // The second call passes no background and must read 0, which proves that the 3.0 of the first
    // call is not carried over.
    ASSERT_TRUE(PrepareSpectrum(counts_.data(), nullptr, 512));
    EXPECT_FLOAT_EQ(Module().run.background[0], 0.0f);
    EXPECT_EQ(Module().firstChannel, 0);
    EXPECT_EQ(Module().lastChannel, 511);
    // PrepareSpectrum was called directly here, so no run releases the arrays at its end.
    Module().run.Release();
}

// The data pool is missing on purpose: the times are stored before the calibration step, so they
// must be there even though the run ends early.
TEST_F(RunTest, TimesAreKept) {
    WriteFile("identify.set", kSetup);
    RunIdentifyExWithBackground(counts_.data(), counts_.data(), 512, 10.0f, 12.0f, 20.0f, report_,
                                8192, nullptr);
    EXPECT_FLOAT_EQ(Module().liveTime, 10.0f);
    EXPECT_FLOAT_EQ(Module().realTime, 12.0f);
    EXPECT_FLOAT_EQ(Module().backgroundLiveTime, 20.0f);
}

TEST_F(RunTest, NoCountsOrNegativeChannelCountRunsOnNothing) {
    WriteFile("identify.set", kSetup);
    WriteFile("r5.dat", kPool);
    // A null spectrum wins over the channel count of 512; the second call has counts but a
    // negative length. Both must end up with 0 channels.
    RunIdentifyEx(nullptr, 512, 1.0f, 1.0f, report_, 8192, nullptr);
    EXPECT_EQ(Module().channelCount, 0);
    RunIdentifyEx(counts_.data(), -5, 1.0f, 1.0f, report_, 8192, nullptr);
    EXPECT_EQ(Module().channelCount, 0);
}

TEST_F(RunTest, GermanReportWhenTheSetupAsksForIt) {
    // English is named in the setup but set to false, and Russian is not named, which selects
    // offset 0 and so the German texts.
    WriteFile("identify.set", std::string(kSetup) + "Sprache_englisch:\r\n#FALSE#\r\n");
    RunIdentifyEx(counts_.data(), 512, 1.0f, 1.0f, report_, 8192, nullptr);
    // The three searches cover texts from different steps of the run: setup, library and data
    // pool.
    EXPECT_NE(ReportText().find(u"Einstellungen: \""), std::u16string::npos);
    EXPECT_NE(ReportText().find(u"Warnung: Keine Nuklide geladen."), std::u16string::npos);
    EXPECT_NE(ReportText().find(u"Fehler:  Konnte Datei \"r5.dat\" nicht öffnen."),
              std::u16string::npos);
}

TEST_F(RunTest, EuropiumCalibrationFrame) {
    CalibrationRecord record{};
    record.kind = 0;
    record.status = 1;
    // Without a setup the calibration is not tried, so the status must still be the 1 set above.
    CalibrateEu152Ex(counts_.data(), 512, report_, 8192, &record, 0);
    EXPECT_EQ(ReportText(), u"Isoscan (1.03.0000)\r\n\r\nWarning: No setup loaded.\r\n\r\n");
    EXPECT_EQ(record.status, 1);

    WriteFile("identify.set", kSetup);
    WriteFile("r5.dat", kPool);
    CalibrateEu152Ex(counts_.data(), 512, report_, 8192, &record, 0);
    EXPECT_EQ(ReportText(), u"Isoscan (1.03.0000)\r\n\r\nSetup: \"" + PathOf("identify.set") +
                                u"\"\r\n\r\nAutomatic energy calibration\r\n\r\n"
                                u"Error:   highest peak energy\r\nfound in spectrum is not\r\n"
                                u"in the range 700...2800 keV.\r\n\r\n");
    // This time the calibration was tried and failed on the flat spectrum, which is reported as
    // status 2.
    EXPECT_EQ(record.status, 2);
}

}  // namespace
}  // namespace isoscan
