/*
 * Exercises the report buffer at its edges: exact fit, null buffer, zero capacity, the 200-byte
 * limit, language offsets and repeated suffixes. The buffer tests open a report, append and read
 * the text back; a second BeginReport within a test discards what came before.
 */
#include "isoscan/report.h"

#include <gtest/gtest.h>

#include <string>

#include "isoscan/isoscan_test_support.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

class ReportTest : public IsoscanTest {
  protected:
    // Local arrays handed to BeginReport no longer exist at this point, so the module's pointer to
    // them is dropped first.
    void TearDown() override {
        EndReport();
        IsoscanTest::TearDown();
    }
};

TEST_F(ReportTest, AppendsAreAllOrNothing) {
    char16_t buffer[8];
    BeginReport(buffer, 8);
    AppendText(u"abc");
    AppendText(u"defgh");  // 3 + 5 is not less than 8
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // 3 + 4 = 7 leaves the eighth place to the zero; one more character would make 8 and is
    // refused.
    AppendText(u"defg");
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    AppendText(u"x");
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
}

TEST_F(ReportTest, BeginEmptiesTheBufferAndNullWritesNothing) {
    char16_t buffer[4] = {u'x', u'y', u'z', 0};
    BeginReport(buffer, 4);
    EXPECT_EQ(buffer[0], u'\0');
    // A null buffer voids the stated capacity of 100. Below, capacity 0 voids a valid pointer, and
    // not even the zero is written.
    BeginReport(nullptr, 100);
    AppendText(u"a");
    char16_t untouched[2] = {u'q', 0};
    BeginReport(untouched, 0);
    AppendText(u"a");
    EXPECT_EQ(untouched[0], u'q');
}

TEST_F(ReportTest, AnsiTextsAreWindows1252AndAtMost200Bytes) {
    BeginReport(report_, 8192);
    // 0x80 and 0x96 are control codes in Latin-1 but € and – in Windows-1252, so they tell the two
    // encodings apart.
    AppendAnsi("\x80 \xe4\xf6\xfc\xdf \xb2 \x96");
    EXPECT_EQ(ReportText(), u"€ äöüß ² –");
    BeginReport(report_, 8192);
    AppendAnsi(std::string(201, 'a'));
    EXPECT_EQ(ReportText(), u"");
    AppendAnsi(std::string(200, 'b'));
    EXPECT_EQ(ReportText().size(), 200u);
}

TEST_F(ReportTest, NumberedTextsFollowTheLanguage) {
    struct Case {
        int32_t offset;
        std::u16string_view text;
    };
    const Case cases[] = {
        {0, u"Warnung: Keine Nuklide geladen.\r\n\r\n"},
        {1000, u"Warning: No nuclides loaded.\r\n\r\n"},
        {2000, u"Внимание: Не загружена библиотека нуклидов.\r\n\r\n"},
    };
    for (const Case& c : cases) {
        Module().languageOffset = c.offset;
        BeginReport(report_, 8192);
        AppendNumbered(1004);
        AppendNumbered(1000);
        EXPECT_EQ(ReportText(), std::u16string(c.text) + u"Isoscan (1.03.0000)\r\n\r\n");
    }
    Module().languageOffset = 2000;
    BeginReport(report_, 8192);
    AppendNumbered(1051);
    AppendNumbered(1058);  // no such text
    EXPECT_EQ(ReportText(), u"кг");
}

TEST_F(ReportTest, EveryLanguageHasTheSameTexts) {
    for (int32_t number = 1000; number < 1200; ++number) {
        // Qualified because the fixture's ReportText(), which takes no number, hides the
        // namespace's function.
        bool german = !isoscan::ReportText(number).empty();
        EXPECT_EQ(german, !isoscan::ReportText(number + 1000).empty()) << number;
        EXPECT_EQ(german, !isoscan::ReportText(number + 2000).empty()) << number;
    }
}

TEST_F(ReportTest, StripSuffixRemovesEveryRepetition) {
    BeginReport(report_, 8192);
    // Both separators at the end go in one call; the one between 12 and 40 stays, as only the end
    // is compared.
    AppendText(u"(12, 40, , ");
    StripSuffix(u", ");
    EXPECT_EQ(ReportText(), u"(12, 40");
    StripSuffix(u"x");
    EXPECT_EQ(ReportText(), u"(12, 40");
    AppendText(u"1),,,");
    StripSuffix(u",");
    EXPECT_EQ(ReportText(), u"(12, 401)");
    AppendText(u"!");  // the length followed the strip
    EXPECT_EQ(ReportText(), u"(12, 401)!");
}

}  // namespace
}  // namespace isoscan
