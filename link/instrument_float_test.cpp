/*
 * Pins the float format with fixed byte patterns, then with round trips through the hexadecimal
 * text, the 2-byte short form and inputs that must be refused. The expected values are worked out
 * from the exponent bias of 128 and the fraction width, independently of the encoder.
 */
#include "link/instrument_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qarn::link {

TEST(InstrumentFloat, EncodesKnownValues) {
    struct Case {
        double value;
        const char* hex;
    };
    // For 0.75 the encoder doubles once to 1.5, so the exponent is 127 (7F) and the fraction 0.5
    // sets only its top bit (40).
    const Case cases[] = {
        {1e-6, "6C0637BD"},  // 1 uSv/h as the put commands send it
        {0.0, "00000000"},  {1.0, "80000000"},   {1.5, "80400000"},  {2.0, "81000000"},
        {-1.0, "80800000"}, {-1e-6, "6C8637BD"}, {-3.0, "81C00000"}, {0.75, "7F400000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstrumentFloatHex(c.value), c.hex) << c.value;
    }
}

TEST(InstrumentFloat, DecodesWhatItEncodes) {
    for (double value : {1e-6, 100e-6, 7e-2, -0.5, 12345.678, -9.99e-9, 1.0}) {
        const auto hex = InstrumentFloatHex(value);
        ASSERT_TRUE(hex);
        const auto back = ParseInstrumentFloatHex(*hex);
        ASSERT_TRUE(back);
        // 23 fraction bits, truncated.
        EXPECT_NEAR(*back, value, std::fabs(value) * 2.4e-7) << value;
        // Rounding to nearest instead of truncating could break this bound.
        EXPECT_LE(std::fabs(*back), std::fabs(value));
    }
    EXPECT_EQ(ParseInstrumentFloatHex("00000000"), 0.0);
    // Lower-case digits must read the same; 407485 is 0x0637BD, and exponent 0x6C is 108, hence
    // 2^-20.
    EXPECT_DOUBLE_EQ(*ParseInstrumentFloatHex("6c0637bd"),
                     std::ldexp(1.0 + 407485.0 / 8388608.0, -20));
}

TEST(InstrumentFloat, ShortFormKeepsSevenFractionBits) {
    EXPECT_EQ(DecodeShortInstrumentFloat(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(DecodeShortInstrumentFloat(0x80, 0x40), 1.5);
    EXPECT_DOUBLE_EQ(DecodeShortInstrumentFloat(0x81, 0xC0), -3.0);
    // With only seven fraction bits the divisor is 128, not 2^23.
    EXPECT_DOUBLE_EQ(DecodeShortInstrumentFloat(0x6C, 0x06), std::ldexp(1.0 + 6.0 / 128, -20));
    EXPECT_DOUBLE_EQ(DecodeShortInstrumentFloat(0x7F, 0x7F), 0.5 * (1.0 + 127.0 / 128));
}

TEST(InstrumentFloat, RejectsWhatItCannotCarry) {
    EXPECT_FALSE(EncodeInstrumentFloat(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(EncodeInstrumentFloat(std::numeric_limits<double>::infinity()));
    // Finite, but the exponent falls outside 1 to 255; the next case fails at the low end.
    EXPECT_FALSE(EncodeInstrumentFloat(1e300));
    EXPECT_FALSE(EncodeInstrumentFloat(1e-300));
    // Seven digits, then nine, then the right length with a character that is not a digit.
    EXPECT_FALSE(ParseInstrumentFloatHex("6C0637B"));
    EXPECT_FALSE(ParseInstrumentFloatHex("6C0637BDA"));
    EXPECT_FALSE(ParseInstrumentFloatHex("6C06x7BD"));
}

}  // namespace qarn::link
