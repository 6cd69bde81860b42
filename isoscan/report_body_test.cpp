/*
 * Compares report bodies with texts spelled out here. The fixture loads a small library and three
 * peaks; Body then opens a fresh report, identifies the nuclides and writes, so a test can change
 * settings first and call it again. Channel numbers equal energies in keV in this setup. The
 * expected numbers follow from the peaks: 10000 counts with a sigma of 100 give an uncertainty of
 * 1 %.
 */
#include "isoscan/report_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "isoscan/assignment_test_support.h"
#include "isoscan/report.h"
#include "isoscan/run.h"
#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

// A certain nuclide, two that share a peak, one not found and a peak of no nuclide.
constexpr std::string_view kLibrary =
    "Cs137   30.08   Y\r\n   300.00  /50.0\r\n"
    "TstA    1.0     Y\r\n   200.00  /50.0\r\n"
    "TstB    1.0     Y\r\n   200.50  /20.0\r\n"
    "Nf      1.0     Y\r\n   400.00  /50.0\r\n";

constexpr std::u16string_view kCertain =
    u"Cs137, 2.00e+03 ±2.0e+01 Bq/m²,\r\n 1/ 1 peaks (300)\r\n";
// Both nuclides claim the peak at 200, so each carries mark 1). The same counts on a line of 20 %
// instead of 50 % mean 2000 * 50 / 20 = 5000 for TstB.
constexpr std::u16string_view kShared =
    u"TstA , 2.00e+03 ±2.0e+01 Bq/m²,\r\n 1/ 1 peaks (200), uncertain 1)\r\n"
    u"TstB , 5.00e+03 ±5.0e+01 Bq/m²,\r\n 1/ 1 peaks (200), uncertain 1)\r\n";
constexpr std::u16string_view kRemarkOne =
    u"\r\n1) Responsible peak is assigned\r\nto more than one nuclide. Try\r\nlonger measurement "
    u"time to\r\neventually find more peaks.\r\n\r\n";
constexpr std::u16string_view kNotFound =
    u"*** nuclides not found ***\r\n\r\nNf   , < 4.0e+02 Bq/m²\r\n\r\n";
// Area and sigma are those given to AddPeak for 450, where the library has no line.
constexpr std::u16string_view kUnassigned =
    u"peaks not assigned:\r\n\r\nEnergy FWHM(keV) Peak area\r\n 450.00   1.00     5000±80\r\n";

class ReportBodyTest : public PreparedRunTest {
  protected:
    void SetUp() override {
        PreparedRunTest::SetUp();
        LoadLibrary(kLibrary);
        // One peak for Cs137, one shared by TstA and TstB, one for no nuclide. Nothing is placed
        // at 400, which leaves Nf not found.
        AddPeak(300.0f, 10000.0f, 100.0f);
        AddPeak(200.0f, 10000.0f, 100.0f);
        AddPeak(450.0f, 5000.0f, 80.0f);
    }

    // BeginReport empties report_, so nothing of an earlier body remains. The identification is a
    // temporary that lives until WriteReportBody has returned.
    std::u16string Body(const ReportSelection& selection, bool withEnrichment = true) {
        BeginReport(report_, static_cast<int32_t>(std::size(report_)));
        WriteReportBody(Identify(withEnrichment), selection);
        return ReportText();
    }
};

TEST_F(ReportBodyTest, DefaultOptionShowsEverySection) {
    EXPECT_EQ(Body(PlainReportSelection("mdapeaks")),
              u"*** identified nuclides ***\r\n\r\n" + std::u16string(kCertain) +
                  std::u16string(kShared) + u"\r\n" + std::u16string(kRemarkOne) +
                  std::u16string(kNotFound) + std::u16string(kUnassigned));
}

TEST_F(ReportBodyTest, ReportOptionsOfThePlainRuns) {
    struct Case {
        const char* option;
        bool uncertainListed;
        bool channels;
        bool notFound;
        bool unassigned;
    };
    const Case cases[] = {
        {"peaks", false, true, false, true},      {"mda", true, false, true, false},
        {"unsurepeaks", true, true, false, true}, {"mdapeaks", true, true, true, true},
        {"other", false, false, false, false},
    };
    for (const Case& c : cases) {
        std::u16string body = Body(PlainReportSelection(c.option));
        // Heading and certain nuclide must appear with each option; the other sections are looked
        // for by one telltale piece each.
        EXPECT_TRUE(body.starts_with(u"*** identified nuclides ***\r\n\r\nCs137, ")) << c.option;
        EXPECT_EQ(body.find(u"TstA") != std::u16string::npos, c.uncertainListed) << c.option;
        EXPECT_EQ(body.find(u"Responsible peak") != std::u16string::npos, c.uncertainListed)
            << c.option;
        EXPECT_EQ(body.find(u" peaks (300)") != std::u16string::npos, c.channels) << c.option;
        EXPECT_EQ(body.find(u"nuclides not found") != std::u16string::npos, c.notFound) << c.option;
        EXPECT_EQ(body.find(u"peaks not assigned") != std::u16string::npos, c.unassigned)
            << c.option;
    }
}

TEST_F(ReportBodyTest, RunFlagsSelectTheSections) {
    struct Case {
        uint32_t flags;
        std::u16string expected;
    };
    const std::u16string heading = u"*** identified nuclides ***\r\n\r\n";
    const std::u16string certainPlain = u"Cs137, 2.00e+03 ±2.0e+01 Bq/m²,\r\n 1/ 1 peaks\r\n";
    const std::u16string sharedPlain =
        u"TstA , 2.00e+03 ±2.0e+01 Bq/m²,\r\n 1/ 1 peaks, uncertain 1)\r\n"
        u"TstB , 5.00e+03 ±5.0e+01 Bq/m²,\r\n 1/ 1 peaks, uncertain 1)\r\n";
    // Only the certain sum of 2000 is gathered here, and it is the whole for all three nuclides
    // found: TstB gets 5000 / 2000 = 250 %.
    const std::u16string certainRelation =
        u"\r\n*** activity relation ***\r\n\r\n      |   certain     "
        u"Cs137   100.000 %\r\nTstA    100.000 %\r\nTstB    250.000 %\r\n\r\n\r\n";
    // The certain sum is 2000 and the other two are 9000, as no nuclide is very uncertain: 2000 /
    // 9000 = 22.222 % and 5000 / 9000 = 55.556 %.
    const std::u16string fullRelation =
        u"\r\n*** activity relation ***\r\n\r\n      |   certain     |   uncertain   | very "
        u"uncertain\r\n------+---------------+---------------+---------------\r\n"
        u"Cs137 |  100.000 %    |   22.222 %    |   22.222 %\r\n"
        u"TstA  |               |   22.222 %    |   22.222 %\r\n"
        u"TstB  |               |   55.556 %    |   55.556 %\r\n\r\n\r\n";
    // Flags 0 leave the one line break that Write puts after its loop. In the last case
    // kRunNotFound turns on the full sums although no nuclide is listed, while its own section is
    // held back.
    const Case cases[] = {
        {0, u"\r\n"},
        {kRunNuclides, heading + certainPlain + u"\r\n"},
        {kRunNuclides | kRunPeakChannels,
         heading + std::u16string(kCertain) + u"\r\n" + std::u16string(kUnassigned)},
        {kRunNuclides | kRunUncertain,
         heading + certainPlain + sharedPlain + u"\r\n" + std::u16string(kRemarkOne)},
        {kRunNuclides | kRunNotFound, heading + certainPlain + sharedPlain + u"\r\n" +
                                          std::u16string(kRemarkOne) + std::u16string(kNotFound)},
        {kRunNuclides | kRunActivitySums, heading + certainPlain + u"\r\n" + certainRelation},
        {kRunNuclides | kRunUncertain | kRunActivitySums, heading + certainPlain + sharedPlain +
                                                              u"\r\n" + std::u16string(kRemarkOne) +
                                                              fullRelation},
        {kRunActivitySums | kRunNotFound, u"\r\n" + fullRelation},  // no 0x10: ends there
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Body(FlagReportSelection(c.flags), false), c.expected) << c.flags;
    }
}

// At distance 1 the amounts are larger by 4π, the surface of a unit sphere: 2000 becomes 2.51e+04.
TEST_F(ReportBodyTest, SourceDistanceDropsTheAreaUnit) {
    Module().settings.sourceDistance = 1.0f;
    std::u16string body = Body(PlainReportSelection("mdapeaks"));
    EXPECT_NE(body.find(u"Cs137, 2.51e+04 ±2.5e+02 Bq,\r\n"), std::u16string::npos) << Utf8(body);
    EXPECT_NE(body.find(u"Nf   , < 5.0e+03 Bq\r\n"), std::u16string::npos) << Utf8(body);
    EXPECT_EQ(body.find(u"m²"), std::u16string::npos);
}

TEST_F(ReportBodyTest, NuclideWithoutHalfLifeShowsNoActivity) {
    // Starts over without the library and peaks that this fixture's SetUp has added. The base
    // SetUp is called directly to leave them out, and the TearDown that the framework runs at the
    // end pairs with it.
    TearDown();
    PreparedRunTest::SetUp();
    LoadLibrary("Zero\r\n   300.00  /50.0\r\n");
    AddPeak(300.0f, 10000.0f, 100.0f);
    // The line break follows the name's comma directly. The only peak is claimed, so the last
    // section is just its heading.
    EXPECT_EQ(Body(PlainReportSelection("peaks")),
              u"*** identified nuclides ***\r\n\r\nZero, \r\n 1/ 1 peaks (300)\r\n\r\n"
              u"peaks not assigned:\r\n\r\nEnergy FWHM(keV) Peak area\r\n");
}

TEST_F(ReportBodyTest, MassesInEveryLanguage) {
    Module().settings.becquerel = false;
    // 31557600 is 365.25 days in seconds. The 2000 Bq of Cs137 then weigh about 6.28e-13 kg, and
    // the uncertainty stays 1 % because the conversion is linear.
    const double seconds = 30.08f * 31557600.0f;
    const double mass = 2000.0 * seconds / std::log(2.0) * 137 * 1.673e-27;
    const std::string number = FormatC("%.2e ±%.1e", mass, mass / 100.0);
    struct Case {
        int32_t offset;
        std::u16string unit;
    };
    for (const Case& c : {Case{0, u" kg/m²,"}, Case{1000, u" kg/m²,"}, Case{2000, u"кг/м^2,"}}) {
        Module().languageOffset = c.offset;
        std::u16string body = Body(PlainReportSelection("peaks"));
        EXPECT_NE(body.find(u"Cs137, " + FromUtf8(number) + c.unit + u"\r\n"), std::u16string::npos)
            << Utf8(body);
    }
    // A nuclide without detectable activity stays "not detectable" in any unit.
    Module().languageOffset = 1000;
    // With a limit of 0 the text stands in for number and unit together, although masses are still
    // selected.
    SetDetectionLimit(0.0f);
    EXPECT_NE(Body(PlainReportSelection("mda")).find(u"Nf   ,   not detectable\r\n"),
              std::u16string::npos);
}

// The words change with the offset, 0 for German and 2000 for Russian; names, channels and marks
// stay as they are.
TEST_F(ReportBodyTest, GermanAndRussianHeadings) {
    Module().languageOffset = 0;
    std::u16string german = Body(PlainReportSelection("mdapeaks"));
    EXPECT_TRUE(german.starts_with(u"*** Identifizierte Nuklide ***\r\n\r\nCs137, "));
    EXPECT_NE(german.find(u" 1/ 1 Linien (200), unsicher 1)\r\n"), std::u16string::npos);
    Module().languageOffset = 2000;
    std::u16string russian = Body(PlainReportSelection("mdapeaks"));
    EXPECT_TRUE(russian.starts_with(u"* идентифицированные нуклиды *\r\n\r\nCs137, "));
    EXPECT_NE(russian.find(u" 1/ 1 пики (200), неясно 1)\r\n"), std::u16string::npos);
    EXPECT_NE(russian.find(u"Бк/м^2,"), std::u16string::npos);
}

TEST_F(ReportBodyTest, EnrichmentOnlyWithBothUraniumIsotopes) {
    TearDown();
    PreparedRunTest::SetUp();
    LoadLibrary(
        "U 235   7.04E8  Y\r\n   186.00  /57.0\r\n"
        "U 238   4.468E9 Y\r\n   100.00  /5.0\r\n");
    AddPeak(186.0f, 20000.0f, 200.0f);
    AddPeak(100.0f, 10000.0f, 100.0f);
    // Identified here as well, so that the expected line is formed from the same values. The test
    // thus covers presence and format of the line, not the percentage itself.
    Identification id = Identify(true);
    ASSERT_TRUE(id.enrichment.has_value());
    const std::u16string line =
        u"\r\nuranium enrichment " +
        FromUtf8(FormatC("%3.2f±%3.2f%%\r\n", id.enrichment->percent, id.enrichment->uncertainty));
    EXPECT_NE(Body(PlainReportSelection("mdapeaks")).find(line), std::u16string::npos);
    // Only U 235: no enrichment line.
    Module().run.marker[100] = 0;
    // Channel 100 held the only peak of U 238; with its marker cleared, the identification made
    // inside Body no longer finds that nuclide.
    EXPECT_EQ(Body(PlainReportSelection("mdapeaks")).find(u"enrichment"), std::u16string::npos);
}

// Live time 0 leaves the identification not done, so just the empty text from BeginReport remains.
TEST_F(ReportBodyTest, NoBodyWithoutLiveTime) {
    Module().liveTime = 0.0f;
    EXPECT_EQ(Body(PlainReportSelection("mdapeaks")), u"");
}

TEST_F(ReportBodyTest, NeverOverrunsTheCapacity) {
    // Pieces that do not fit are dropped whole; a shorter one after them may still fit.
    const std::u16string full = Body(PlainReportSelection("mdapeaks"));
    Identification id = Identify(true);
    // The last capacity, full.size() + 1, is the smallest with room for the whole text and its
    // zero.
    for (int32_t capacity = 1; capacity <= static_cast<int32_t>(full.size()) + 1; ++capacity) {
        // Eight marks behind the allowed part reveal a write past the capacity.
        std::vector<char16_t> buffer(static_cast<std::size_t>(capacity) + 8, u'#');
        BeginReport(buffer.data(), capacity);
        WriteReportBody(id, PlainReportSelection("mdapeaks"));
        std::u16string text(buffer.data());
        ASSERT_LT(static_cast<int32_t>(text.size()), capacity);
        if (capacity > static_cast<int32_t>(full.size())) {
            EXPECT_EQ(text, full);
        }
        for (std::size_t i = static_cast<std::size_t>(capacity); i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], u'#') << capacity;
        }
    }
    // The last vector is gone by now, so the module must not keep its pointer.
    EndReport();
}

}  // namespace
}  // namespace isoscan
