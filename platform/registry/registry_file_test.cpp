/*
 * Tests the store text in memory, without touching a file. Values are formatted and parsed back to
 * show that nothing changes, and the exact output is pinned for a small key. Hand-written damaged
 * text then shows which lines are skipped and counted, and which still load.
 */
#include "platform/registry/registry_file.h"

#include <gtest/gtest.h>

#include <string>

namespace qarn::platform {

namespace {

const std::u16string kGpsKey = u"SOFTWARE\\Apps\\Quarvisten Ltd\\RIR_GPS data transfer";
const std::u16string kBrowserKey = u"SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser";

TEST(RegistryText, EveryValueComesBackAsItWentIn) {
    RegistryKeys keys;
    // Covers both ends of the 32-bit range, an empty string, and each character that has a short
    // escape.
    keys[kGpsKey] = {
        {u"hConnection", uint32_t{0}},
        {u"Send Count", uint32_t{0xFFFFFFFF}},
        {u"Password", std::u16string()},
        {u"App path", std::u16string(u"C:\\Program Files\\\"quoted\"\r\n\ttab")},
    };
    keys[kBrowserKey] = {
        {u"Cyrillic and more", std::u16string(u"Пароль €  \U0001F600")},
        {u"controls", std::u16string(u"\x01\x1f\x7f", 3) + std::u16string(1, u'\0')},
        {u"lone surrogates", std::u16string{char16_t(0xD800), u'x', char16_t(0xDFFF)}},
        {u"name with \"quotes\" and \\", uint32_t{42}},
        {u"", std::u16string(u"default value")},
    };
    std::string text = FormatRegistryText(keys);
    RegistryText parsed = ParseRegistryText(text);
    EXPECT_EQ(parsed.damagedLines, 0u);
    EXPECT_EQ(parsed.keys, keys);
}

TEST(RegistryText, LooksLikeARegistryExport) {
    RegistryKeys keys;
    keys[kGpsKey] = {{u"Send Count", uint32_t{26}}, {u"Password", std::u16string(u"a\"b")}};
    // The values come out in name order, since the map sorts them, not in the order given above.
    EXPECT_EQ(FormatRegistryText(keys),
              "; Per-user registry of QarnIdentify and its libraries.\n"
              "\n"
              "[SOFTWARE\\Apps\\Quarvisten Ltd\\RIR_GPS data transfer]\n"
              "\"Password\"=\"a\\\"b\"\n"
              "\"Send Count\"=dword:0000001a\n");
}

TEST(RegistryText, DamagedLinesAreSkippedAndTheRestLoads) {
    static constexpr char kText[] =
        "[Good]\n"
        "\"a\"=dword:00000001\n"
        "\"short\"=dword:1\n"               // not eight digits
        "\"sign\"=dword:-0000001\n"         // no number
        "\"open\"=\"no closing quote\n"     // cut
        "\"tail\"=\"text\"junk\n"           // garbage after the value
        "\"escape\"=\"\\q\"\n"              // unknown escape
        "\"unit\"=\"\\u12G4\"\n"            // bad four-digit escape
        "\"utf8\"=\"\xC3\x28\"\n"           // no UTF-8
        "\"surrogate\"=\"\xED\xA0\x80\"\n"  // surrogate written as UTF-8
        "\"nul\"=\"a\0b\"\n"                // raw control character
        "no quotes=dword:00000002\n"
        "\"b\"=\"two\"\r\n"          // CR LF line end is fine
        "[Bad\n"                     // header without its bracket
        "\"lost\"=dword:00000003\n"  // belongs to no readable key
        "[Other]\n"
        "\"c\"=dword:0000000A";  // no line end at the end of the file
    // The length is passed explicitly because the text contains a NUL, at which a plain pointer
    // would be cut off; the minus one drops the literal's own terminator.
    RegistryText parsed = ParseRegistryText(std::string_view(kText, sizeof kText - 1));
    RegistryKeys expected;
    expected[u"Good"] = {{u"a", uint32_t{1}}, {u"b", std::u16string(u"two")}};
    expected[u"Other"] = {{u"c", uint32_t{10}}};
    EXPECT_EQ(parsed.keys, expected);
    // Nine bad values under the first header, the unquoted name, the broken header, and the value
    // below that header make twelve.
    EXPECT_EQ(parsed.damagedLines, 12u);
}

TEST(RegistryText, PathsThatCannotBeStored) {
    EXPECT_TRUE(IsValidRegistryPath(kGpsKey));
    // Brackets are allowed inside a path, as the parser strips only the first and last characters
    // of a header.
    EXPECT_TRUE(IsValidRegistryPath(u"Ключ [1]"));
    EXPECT_FALSE(IsValidRegistryPath(u""));
    EXPECT_FALSE(IsValidRegistryPath(u"line\nbreak"));
    EXPECT_FALSE(IsValidRegistryPath(std::u16string{u'a', char16_t(0xDC00)}));
    RegistryKeys keys;
    keys[u"bad\npath"] = {{u"x", uint32_t{1}}};
    // The refused key is left out together with its values, so only the leading comment is written
    // and no key comes back.
    EXPECT_EQ(ParseRegistryText(FormatRegistryText(keys)).keys, RegistryKeys{});
}

}  // namespace

}  // namespace qarn::platform
