/*
 * Checks the reply-field parsers directly on literal text, with no exchange behind them.
 * FieldValue is tried on whole payloads, the number parsers on values already cut out.
 * ParseDoseValue also writes a setting, so its cases check the result and the side effect
 * together.
 */
#include "link/reply_fields.h"

#include <gtest/gtest.h>

namespace qarn::link {

TEST(ReplyFields, FieldValueNeedsWholeKeyAndEndMarker) {
    EXPECT_EQ(FieldValue("get_battery n=1a crc", "n=", " crc"), "1a");
    EXPECT_EQ(FieldValue("info nn=12 nt=3 crc", "nt="), "3");
    EXPECT_EQ(FieldValue("info nn=12 n=7 crc", "n="), "7");  // "nn=" is another key
    EXPECT_EQ(FieldValue("get_temper tc=23deg crc", "tc=", "deg"), "23");
    EXPECT_FALSE(FieldValue("get_temper tc=23 crc", "tc=", "deg"));
    EXPECT_FALSE(FieldValue("get_battery crc", "n=", " crc"));
    // The value runs to the end of the text, so the default end marker, a space, is missing.
    EXPECT_FALSE(FieldValue("x time=12", "time="));
}

TEST(ReplyFields, HexValuesReadLikeTheInstrumentWritesThem) {
    EXPECT_EQ(ParseHexValue("1a"), 26u);
    EXPECT_EQ(ParseHexValue("FFFF"), 65535u);
    EXPECT_EQ(ParseHexValue(""), 0u);  // no digits read as 0
    EXPECT_EQ(ParseHexValue("zz"), 0u);
    // Conversion stops at the "g", so the 4 behind it does not count.
    EXPECT_EQ(ParseHexValue("12g4"), 0x12u);
    EXPECT_EQ(ParseHexValue("ffffffff"), 0xFFFFFFFFu);
    // This is 2^32, one more than 32 bits can hold.
    EXPECT_FALSE(ParseHexValue("100000000"));
}

TEST(ReplyFields, Decimals) {
    EXPECT_EQ(ParseDecimal("3.5"), 3.5);
    EXPECT_EQ(ParseDecimal(" -2 "), -2.0);
    EXPECT_FALSE(ParseDecimal("3,5"));
    EXPECT_FALSE(ParseDecimal(""));
    EXPECT_FALSE(ParseDecimal("nan"));
    EXPECT_FALSE(ParseDecimal("4x"));
    EXPECT_EQ(ParseDecimalInteger("-12"), -12);
    EXPECT_FALSE(ParseDecimalInteger("12.5"));
}

TEST(ReplyFields, DoseValuesCarryTheirUnit) {
    struct Case {
        const char* text;
        double sievert;
        uint32_t measureValue;
    };
    const Case cases[] = {
        {"0.12usv/h", 0.12e-6, 0}, {"0,12usv/h", 0.12e-6, 0}, {"3.5msv", 3.5e-3, 0},
        {"2sv/h", 2.0, 0},         {"12ur/h", 12e-8, 1},      {"1,5mr", 1.5e-5, 1},
    };
    for (const Case& c : cases) {
        state::Settings settings;
        // Starts from the opposite unit system, so a parser that left the setting alone would
        // fail.
        settings.measureValue = c.measureValue ? 0 : 1;
        const auto value = ParseDoseValue(c.text, settings);
        ASSERT_TRUE(value) << c.text;
        // Scaling by the unit rounds, hence a relative tolerance.
        EXPECT_NEAR(*value, c.sievert, c.sievert * 1e-12) << c.text;
        EXPECT_EQ(settings.measureValue, c.measureValue) << c.text;
    }
    state::Settings settings;
    settings.measureValue = 1;
    EXPECT_FALSE(ParseDoseValue("usv/h", settings));
    EXPECT_EQ(settings.measureValue, 1u);  // a value that does not read changes nothing
}

}  // namespace qarn::link
