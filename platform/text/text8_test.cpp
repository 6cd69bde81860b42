/*
 * Checks the text conversion in both directions against literal bytes: well-formed text must
 * survive the round trip, damaged bytes must read as Latin-1, and unpaired surrogates must turn
 * into U+FFFD.
 */
#include "platform/text/text8.h"

#include <gtest/gtest.h>

namespace qarn::platform {

namespace {

TEST(Text8Test, RoundTripsEveryPlane) {
    const std::u16string text = u"COM3: \u00e4\u0416\u20ac \U0001F600 end";
    // The characters need one, two, three and four bytes, so each length ToText8 can write is
    // covered.
    EXPECT_EQ(ToText8(text), "COM3: \xc3\xa4\xd0\x96\xe2\x82\xac \xf0\x9f\x98\x80 end");
    EXPECT_EQ(FromText8(ToText8(text)), text);
}

TEST(Text8Test, InvalidBytesReadAsLatin1) {
    // The last case holds a zero byte and needs its length given, since a plain literal would end
    // there.
    const std::pair<std::string, std::u16string> cases[] = {
        {"caf\xe9", u"caf\u00e9"},
        {"\xc3", u"\u00c3"},                                // cut short
        {"\xc0\xaf", u"\u00c0\u00af"},                      // overlong
        {"\xed\xa0\x80", u"\u00ed\u00a0\u0080"},            // surrogate
        {"\xf4\x90\x80\x80", u"\u00f4\u0090\u0080\u0080"},  // above U+10FFFF
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FromText8(bytes), text);
    }
}

TEST(Text8Test, LoneSurrogateBecomesReplacement) {
    EXPECT_EQ(ToText8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
    // Only the surrogate is replaced; the x after it is kept.
    EXPECT_EQ(ToText8(std::u16string(1, char16_t(0xDC00)) + u"x"), "\xef\xbf\xbdx");
}

}  // namespace

}  // namespace qarn::platform
