/*
 * Compares the store conversions with exact bytes, in both directions and for broken UTF-8, and
 * also covers the XML escaping and the lookup of texts by language.
 */
#include "browser/store_text.h"

#include <gtest/gtest.h>

#include "browser/string_table.h"
#include "browser/xml_escape.h"

namespace qarn::browser {

namespace {

TEST(StoreText, CyrillicLettersMoveBy848BothWays) {
    const std::u16string text = u"Доза АЯая 0.1 uSv/h";
    const std::string stored = Utf16ToStoreText(text);
    EXPECT_EQ(stored, "\xc4\xee\xe7\xe0 \xc0\xdf\xe0\xff 0.1 uSv/h");
    EXPECT_EQ(StoreTextToUtf16(stored), text);
    // Characters without a byte of their own.
    EXPECT_EQ(Utf16ToStoreText(u"é€Ё😀"), "????");
}

TEST(StoreText, Utf8ReadsAsStoreTextAndStrayBytesStandForThemselves) {
    EXPECT_EQ(Utf8ToStoreText("\xd0\x94\xd0\xbe"), "\xc4\xee");
    EXPECT_EQ(Utf8ToStoreText("plain"), "plain");
    // Every byte here looks like the start of a longer sequence but lacks the bytes that should
    // follow, so each is kept as it stands.
    EXPECT_EQ(Utf8ToStoreText("\xc4\xee\xe7\xe0"), "\xc4\xee\xe7\xe0");
    EXPECT_EQ(Utf8ToStoreText("\xe2\x82\xac"), "?");  // the euro sign
    EXPECT_EQ(Utf8ToStoreText("\xd0"), "\xd0");       // cut sequence
}

TEST(StoreText, EscapingAndStringTable) {
    EXPECT_EQ(EscapeXmlText("a&b<c>d\"e'"), "a&amp;b&lt;c&gt;d\"e'");
    EXPECT_EQ(BrowserText(kTextCoding, 0), u"Coding...");
    EXPECT_EQ(BrowserText(kTextCoding, 1000), u"Кодирование...");
    EXPECT_EQ(BrowserText(kTextCoding, 2000), u"Kodowanie...");
    // 40042 + 3000 = 43042 matches no id under the three offsets.
    EXPECT_EQ(BrowserText(kTextCoding, 3000), u"");
    // A table without Polish texts gives empty ones.
    constexpr TableText kTwoLanguages[] = {{1, u"One", u"Один"}};
    EXPECT_EQ(LookUpTableText(kTwoLanguages, 1, 1000), u"Один");
    EXPECT_EQ(LookUpTableText(kTwoLanguages, 1, 2000), u"");
}

}  // namespace

}  // namespace qarn::browser
