/*
 * Tests the reading of identification reports on two kinds of text: reports written out by hand,
 * whose fields are known beforehand, and reports the library writes for emulated spectra. The
 * hand-written ones pin down padding, missing parts, cut-off text and numbers out of range. For
 * the others an emulated measurement goes through the setup file and RunIdentification into a
 * shared buffer, and the parser's names are compared with those a second, simpler reader finds by
 * layout. Option and language stay in the setup file between runs, so both are written again
 * before every run.
 */
#include "spectrum/identification_report.h"

#include <gtest/gtest.h>

#include <QString>
#include <set>

#include "spectrum/identification_library.h"
#include "spectrum/identification_run.h"
#include "spectrum/identification_test_support.h"
#include "tools/isoscan/emulated_spectrum.h"

namespace qarn::spectrum {
namespace {

// Puts the entries where the parser looks for them: after the English heading and one empty line.
// The entries end with a line end of their own, so the last one added here makes the empty line
// that closes the section.
std::u16string Report(std::u16string_view entries) {
    return u"E= 6.000*n + 0.000 + 0.000e+00*n\u00b2\r\n\r\n*** identified nuclides ***\r\n\r\n" +
           std::u16string(entries) + u"\r\n";
}

// An expected result in the order activity, lines found, lines in the library, remarks, peak.
// secondValue stays at its default, because the table test checks it against 0 for all cases
// alike.
IdentifiedNuclide Nuclide(std::u16string name, double activity, uint8_t found, uint8_t library,
                          uint8_t remarks, int32_t singlePeak,
                          Certainty certainty = Certainty::kCertain) {
    IdentifiedNuclide n;
    n.name = std::move(name);
    n.activity = activity;
    n.foundLines = found;
    n.libraryLines = library;
    n.remarkCount = remarks;
    n.singlePeak = singlePeak;
    n.certainty = certainty;
    return n;
}

TEST(ReportParser, EntriesAsTheReportWritesThem) {
    struct Case {
        const char* what;
        std::u16string report;
        std::vector<IdentifiedNuclide> expected;
    };
    // singlePeak has three forms here: the number when one peak is listed, as 21 for "(21)"; -1
    // when several are, as for "(12, 15, 20)"; 0 when the line has no list at all. The remarks are
    // counted, not added up, so "1),3)" gives 2. An entry whose second line cannot be read still
    // counts as a nuclide, but with 255 remarks and no line counts, while one cut off in the
    // middle is dropped.
    const Case cases[] = {
        {"several peaks, certain",
         Report(u"Cs137, 1.23e+003 \u00b14.5e+001 Bq/m\u00b2,\r\n 3/ 4 peaks (12, 15, 20)\r\n"),
         {Nuclide(u"Cs137", 1230, 3, 4, 0, -1)}},
        {"one peak, uncertain with two remarks",
         Report(
             u"Co57 , 2.04e-01 \u00b13.5e-02 Bq/m\u00b2,\r\n 1/ 2 peaks (21), uncertain 1),3)\r\n"),
         {Nuclide(u"Co57", 0.204, 1, 2, 2, 21, Certainty::kUncertain)}},
        {"no peak list (option mda), very uncertain",
         Report(
             u"U 235, 1.43e-01 \u00b17.4e-02 Bq/m\u00b2,\r\n 1/ 6 peaks, very uncertain 1),4)\r\n"),
         {Nuclide(u"U235", 0.143, 1, 6, 2, 0, Certainty::kVeryUncertain)}},
        {"no activity: the second line cannot be read",
         Report(u"Xx99 , \r\n 1/ 1 peaks (110)\r\n"),
         {Nuclide(u"Xx99", 0, 0, 0, 255, -1)}},
        {"two-digit library lines, a source at a distance",
         Report(u"Eu152, 6.11e-01 \u00b11.0e-01 Bq,\r\n 5/13 peaks (21, 58, 130, 162, 234)\r\n"),
         {Nuclide(u"Eu152", 0.611, 5, 13, 0, -1)}},
        {"names with Bg are left out, the others stay in order",
         Report(u"Bg214, 1.0e+00 \u00b11.0e-01 Bq/m\u00b2,\r\n 1/ 1 peaks (50)\r\n"
                u"K 40 , 3.0e+02 \u00b11.0e+01 Bq/m\u00b2,\r\n 1/ 1 peaks (243)\r\n"),
         {Nuclide(u"K40", 300, 1, 1, 0, 243)}},
        {"a second line without a slash",
         Report(u"Cs137, 1.0e+00 \u00b11.0e-01 Bq/m\u00b2,\r\n peaks (12)\r\n"),
         {Nuclide(u"Cs137", 1, 0, 0, 0, 0)}},
        {"a name longer than nine characters is cut",
         Report(u"Abcdefghijkl, 1.0e+00 \u00b11.0e-01 Bq/m\u00b2,\r\n 1/ 1 peaks (12)\r\n"),
         {Nuclide(u"Abcdefghi", 1, 1, 1, 0, 12)}},
        {"cut short inside an entry",
         u"*** identified nuclides ***\r\n\r\nCs137, 1.0e+00 \u00b11.0e-01 Bq/m\u00b2,\r\n 1/ 1 pe",
         {}},
        {"no empty line after the heading", u"*** identified nuclides ***\r\nCs137, 1\r\n", {}},
        {"no heading (another language)",
         u"E= 6.000*n\r\n\r\n* \u0438\u0434\u0435\u043d\u0442\u0438\u0444\u0438\u0446\u0438\u0440"
         u"\u043e\u0432\u0430\u043d\u043d\u044b\u0435 \u043d\u0443\u043a\u043b\u0438\u0434\u044b "
         u"*\r\n\r\nCs137, 1.0e+00 \u00b11.0e-01 \u0411\u043a/\u043c^2,\r\n 1/ 1 \u043f\u0438\u043a"
         u"\u0438 (12)\r\n",
         {}},
        {"a peak number beyond an int, line counts beyond a byte",
         Report(u"Cs137, 1.0e+00 \u00b11.0e-01 Bq/m\u00b2,\r\n 900/1e300 peaks (1e102)\r\n"),
         {Nuclide(u"Cs137", 1, 255, 255, 0, -1)}},
        {"empty", u"", {}},
    };
    for (const Case& c : cases) {
        const std::vector<IdentifiedNuclide> parsed = ParseIdentifiedNuclides(c.report);
        // Must stop the test on a mismatch: the loop below indexes expected by the parsed position
        // and would otherwise run past its end.
        ASSERT_EQ(parsed.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < parsed.size(); ++i) {
            const IdentifiedNuclide& p = parsed[i];
            const IdentifiedNuclide& e = c.expected[i];
            EXPECT_EQ(p.name, e.name) << c.what;
            // The tolerance is relative above 1 and absolute below it: 1230 may be off by 1.23e-6,
            // 0.204 by 1e-9.
            EXPECT_NEAR(p.activity, e.activity, 1e-9 * std::max(1.0, e.activity)) << c.what;
            EXPECT_EQ(p.secondValue, 0) << c.what << ": the error with its sign is no plain number";
            EXPECT_EQ(p.foundLines, e.foundLines) << c.what;
            EXPECT_EQ(p.libraryLines, e.libraryLines) << c.what;
            EXPECT_EQ(p.remarkCount, e.remarkCount) << c.what;
            EXPECT_EQ(p.singlePeak, e.singlePeak) << c.what;
            EXPECT_EQ(p.certainty, e.certainty) << c.what;
        }
    }
}

// Counterpart of the table's check for 0: "2.5" without a plus-minus sign in front is read as a
// number and lands in secondValue, while the activity before it is read as usual.
TEST(ReportParser, TheSecondValueWhenItIsAPlainNumber) {
    const auto parsed =
        ParseIdentifiedNuclides(Report(u"Cs137, 1.5e+01 2.5 Bq,\r\n 1/ 1 peaks (110)\r\n"));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_DOUBLE_EQ(parsed[0].activity, 15);
    EXPECT_DOUBLE_EQ(parsed[0].secondValue, 2.5);
}

// Everything before the first "E=" is cut. A text without one, such as a warning in place of a
// report, comes back whole, so the message is not lost.
TEST(ReportParser, TheReportFromItsCalibrationLine) {
    EXPECT_EQ(FromCalibrationLine(u"Isoscan\r\nSetup: \"x\"\r\n\r\nE= 1*n\r\n"), u"E= 1*n\r\n");
    EXPECT_EQ(FromCalibrationLine(u"Warning: No nuclides loaded.\r\n"),
              u"Warning: No nuclides loaded.\r\n");
}

// Real reports: the library writes them for spectra of the emulator's
// detector, in each language and with each report option.
class RealReports : public testing::Test {
  protected:
    FactoryDataFolder data;
    IdentificationLibrary library;
    // Reused by all runs of a test. That is possible because RunIdentification fills it with zeros
    // before it does anything else, so no text of an earlier report can follow a shorter one.
    std::vector<char16_t> buffer = std::vector<char16_t>(kReportBufferSize, u'\0');

    // Makes one report: writes option and language to the setup, emulates the measurement and runs
    // the library on it. The checks are EXPECT and not ASSERT because a fatal check needs a
    // function that returns nothing.
    std::u16string ReportFor(const isoscan_tool::EmulatedMeasurement& measurement,
                             const std::string& option, const std::string& english,
                             const std::string& russian) {
        SetupFile setup(data.Files().identifySetup, nullptr, [](int) {});
        // The quotation marks are part of the option's value in the setup file, whereas the
        // language flags stand there without any. Both flags are written each time, since the file
        // still holds those of the run before.
        const SetupValue values[] = {{"Reportoption:", "\"" + option + "\""},
                                     {"Sprache_englisch:", english},
                                     {"Sprache_russisch:", russian}};
        EXPECT_TRUE(setup.SetSetupValues(values));
        const isoscan_tool::EmulatedSpectrum spectrum = isoscan_tool::Emulate(measurement);
        // No substitution channel is set, so the library gets the emulated counts unchanged, and
        // both widths stay 0.
        IdentificationRequest request;
        request.counts = spectrum.counts;
        request.accumulationTime = static_cast<int32_t>(spectrum.liveTime);
        request.calibration = spectrum.calibration;
        request.files = IdentificationFilesOf(data.Files(), u"Roziz.lib");
        EXPECT_EQ(RunIdentification(library, setup, request, buffer), 0);
        // The string is built up to the first zero, so the unused rest of the buffer does not come
        // along.
        return buffer.data();
    }
};

// The lines of the identified nuclides section, counted by its layout: two
// lines a nuclide up to the empty line that ends it.
std::vector<std::u16string> ListedNames(std::u16string_view report) {
    // Stays empty when the heading is missing, as the parser's result does, so the two can be
    // compared in that case too.
    std::vector<std::u16string> names;
    size_t at = report.find(u"*** identified nuclides ***\r\n\r\n");
    if (at == std::u16string_view::npos)
        return names;
    // 31 is the length of the text searched for: 27 characters of heading and two line ends of 2
    // characters each.
    at += 31;
    // An entry ends with a line end of its own, so a line end found right at the start of a line
    // is the empty line that closes the section.
    while (at < report.size() && report.substr(at, 2) != u"\r\n") {
        const size_t first = report.find(u"\r\n", at);
        const size_t second = report.find(u"\r\n", first + 2);
        // The name column is five characters wide and padded with blanks: "U 235" becomes "U235"
        // and "Co57 " becomes "Co57", the form the parser gives.
        std::u16string name(report.substr(at, 5));
        std::erase(name, u' ');
        names.push_back(name);
        at = second + 2;
    }
    return names;
}

// Runs every scenario with every option, first in English, where the parsed fields must agree with
// each other and with the layout, then in the other languages, where the parser must find nothing.
TEST_F(RealReports, EveryLanguageAndOption) {
    using isoscan_tool::EmulatedMeasurement;
    struct Scenario {
        const char* what;
        EmulatedMeasurement measurement;
        const char16_t* certain;  // reported certain in every English report
    };
    const Scenario scenarios[] = {
        {"Cs-137, one peak", {{{"Cs-137", 1.0}}, 0.1, 300.0, 20.0, 1}, u"Cs137"},
        {"Ba-133 and Cs-137, several peaks",
         {{{"Ba-133", 2.0}, {"Cs-137", 1.0}}, 0.1, 300.0, 20.0, 2},
         u"Ba133"},
        {"Co-57 weak and short, with remarks", {{{"Co-57", 0.3}}, 0.1, 30.0, 20.0, 3}, nullptr},
        {"background alone", {{}, 0.1, 60.0, 20.0, 4}, nullptr},
    };
    // These decide what the report lists. The checks below tell them apart by the text "peaks",
    // which only "mda" lacks, and by "peaks" alone, which leaves the uncertain nuclides out.
    const char* options[] = {"mdapeaks", "mda", "unsurepeaks", "peaks"};
    // Counted over all scenarios and options. Without it the checks on remarks and certainty could
    // pass although no uncertain nuclide ever came up.
    int uncertainSeen = 0;
    for (const Scenario& s : scenarios) {
        for (const char* option : options) {
            const std::string where = std::string(s.what) + ", " + option;
            const std::u16string english = ReportFor(s.measurement, option, "#TRUE#", "#FALSE#");
            ASSERT_TRUE(english.starts_with(u"E=")) << where;
            const std::vector<IdentifiedNuclide> parsed = ParseIdentifiedNuclides(english);
            std::vector<std::u16string> names;
            for (const IdentifiedNuclide& n : parsed)
                names.push_back(n.name);
            std::vector<std::u16string> listed = ListedNames(english);
            // The parser leaves names with "Bg" out while the plain listing keeps them, so they go
            // before the comparison. What is left must agree in order as well as in content.
            std::erase_if(listed, [](const std::u16string& n) { return n.find(u"Bg") != n.npos; });
            EXPECT_EQ(names, listed) << where;
            const bool lists = std::string_view(option).find("peaks") != std::string_view::npos;
            for (const IdentifiedNuclide& n : parsed) {
                EXPECT_GE(n.foundLines, 1) << where;
                EXPECT_LE(n.foundLines, n.libraryLines) << where;
                EXPECT_GT(n.activity, 0) << where;
                // With a list singlePeak is a peak number or -1, so 0 stands for a missing list
                // alone and must appear with "mda" and with no other option.
                EXPECT_EQ(n.singlePeak == 0, !lists) << where << ": the peak list goes with peaks";
                EXPECT_NE(n.remarkCount, kUnreadableRemarks) << where;
                // Holds in both directions: a certain nuclide has no remark, and an uncertain one
                // has at least one to give the reason.
                EXPECT_EQ(n.certainty == Certainty::kCertain, n.remarkCount == 0) << where;
                if (std::string_view(option) == "peaks") {
                    EXPECT_EQ(n.certainty, Certainty::kCertain) << where << ": certain ones only";
                }
                uncertainSeen += n.certainty != Certainty::kCertain;
            }
            if (s.certain) {
                const auto found = std::find(names.begin(), names.end(), s.certain);
                // Has to stop the test when the name is missing, because the position found is
                // used as an index on the next line. It fits parsed, since names was filled from
                // it one for one.
                ASSERT_NE(found, names.end()) << where;
                EXPECT_EQ(parsed[size_t(found - names.begin())].certainty, Certainty::kCertain);
            }
            // The other languages have no English heading: nothing is read from them.
            for (const auto& [englishFlag, russianFlag] :
                 {std::pair{"#FALSE#", "#FALSE#"}, std::pair{"#FALSE#", "#TRUE#"}}) {
                // With both flags off the report is in neither English nor Russian; the second
                // pair gives the Russian one.
                const std::u16string other =
                    ReportFor(s.measurement, option, englishFlag, russianFlag);
                EXPECT_TRUE(other.starts_with(u"E=")) << where;
                EXPECT_TRUE(ParseIdentifiedNuclides(other).empty()) << where;
            }
        }
    }
    // One uncertain nuclide in any scenario is enough.
    EXPECT_GT(uncertainSeen, 0) << "the scenarios give uncertain nuclides too";
}

// Ties the parser's peak number to the channel scale: the single peak reported for Cs137 must lie
// where the calibration puts 661.66 keV.
TEST_F(RealReports, ACesiumPeakWhereItsChannelIs) {
    const isoscan_tool::EmulatedMeasurement cesium{{{"Cs-137", 1.0}}, 0.1, 300.0, 20.0, 1};
    const std::vector<IdentifiedNuclide> parsed =
        ParseIdentifiedNuclides(ReportFor(cesium, "peaks", "#TRUE#", "#FALSE#"));
    // Emulated once more only for its calibration, since ReportFor gives back nothing but the
    // text.
    const isoscan_tool::EmulatedSpectrum spectrum = isoscan_tool::Emulate(cesium);
    const double slope = (spectrum.calibration.energy1 - spectrum.calibration.energy2) /
                         (spectrum.calibration.channel1 - spectrum.calibration.channel2);
    // The straight line through the two reference points, solved for the channel. With 6 keV a
    // channel and 60 keV at channel 10, for example, it gives 10 + 601.66 / 6 = 110.3.
    const double channel662 =
        spectrum.calibration.channel2 + (661.66 - spectrum.calibration.energy2) / slope;
    const auto cs = std::find_if(parsed.begin(), parsed.end(),
                                 [](const IdentifiedNuclide& n) { return n.name == u"Cs137"; });
    ASSERT_NE(cs, parsed.end());
    // Also fails when Cs137 has several peaks or no list, because -1 and 0 are far from the
    // channel.
    EXPECT_NEAR(cs->singlePeak, channel662, 3);
}

}  // namespace
}  // namespace qarn::spectrum
