/*
 * Checks number reading and printing, the Unicode conversions and the line reader, mostly on edge
 * cases: incomplete exponents, overflow, a comma locale, stray bytes and mixed line ends.
 */
#include "isoscan/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "isoscan/isoscan_test_support.h"

namespace isoscan {
namespace {

// Reading stops at the first character that cannot continue the number, so "0x10" gives 0 and
// "1,5" gives 1. The integer case with eleven digits clamps to the largest int32_t.
TEST(TextTest, LeadingDecimalReadsAsAtofDoes) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"661.66 /85.1", 661.66},
        {"  -2.5e-3x", -2.5e-3},
        {"+3", 3.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1.2E+01", 12.0},
        {"1e", 1.0},
        {"e5", 0.0},
        {"abc", 0.0},
        {"", 0.0},
        {"Cs137", 0.0},
        {"nan", 0.0},
        {"0x10", 0.0},
        {"1,5", 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(LeadingDecimal(c.text), c.value) << c.text;
    }
    EXPECT_EQ(LeadingInteger(" 42abc"), 42);
    EXPECT_EQ(LeadingInteger("-7"), -7);
    EXPECT_EQ(LeadingInteger("abc"), 0);
    EXPECT_EQ(LeadingInteger("99999999999"), 2147483647);
}

TEST(TextTest, NumbersIgnoreTheHostLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no German locale installed";
    }
    // German uses a decimal comma, so formatting by the host locale would give "1,500".
    EXPECT_EQ(FormatC("%4.3f", 1.5), "1.500");
    EXPECT_DOUBLE_EQ(LeadingDecimal("2.25"), 2.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TextTest, Utf16AndUtf8RoundTrip) {
    // Covers sequences of one, two and four bytes, the last from a surrogate pair.
    std::u16string text = u"/tmp/Ölmühle/Спектр/\U0001F600.spe";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(FromUtf8("\xff"), u"\xfffd");
    EXPECT_EQ(LowerCase(u"ÄBC/Либ"), u"äbc/либ");
}

class TextFileTest : public IsoscanTest {};

// The 30 characters cut from the long line must not show up as a line of their own, and the last
// line counts without a line end.
TEST_F(TextFileTest, LinesEndWithLfOrCrLfAndAreCut) {
    std::u16string path =
        WriteFile("lines.txt", "one\r\ntwo\nthree\r\r\n" + std::string(130, 'x') + "\r\nlast");
    std::optional<TextFile> file = TextFile::Open(path);
    ASSERT_TRUE(file);
    std::vector<std::string> lines;
    for (std::string line; file->ReadLine(line);) {
        lines.push_back(line);
    }
    const std::vector<std::string> expected = {"one", "two", "three\r", std::string(100, 'x'),
                                               "last"};
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(TextFile::Open(PathOf("absent.txt")));
}

}  // namespace
}  // namespace isoscan
