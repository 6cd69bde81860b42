/*
 * Checks the float conversions with GoogleTest: exact bytes for chosen values, then round trips of
 * the full and the short form within the error that truncation allows.
 */
#include "tools/emulator/instrument_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace qarn::emulator {

namespace {

std::string Hex(const InstrumentFloat& b) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", b[0], b[1], b[2], b[3]);
    return text;
}

TEST(InstrumentFloat, EncodesTheKnownForms) {
    struct Case {
        double value;
        const char* bytes;
    };
    for (const Case& c : {Case{1e-6, "6C0637BD"}, Case{1.0, "80000000"}, Case{3.0, "81400000"},
                          Case{-2.5, "81A00000"}, Case{0.0, "00000000"}, Case{1e-4, "7251B717"}}) {
        EXPECT_EQ(Hex(EncodeInstrumentFloat(c.value)), c.bytes) << c.value;
    }
}

TEST(InstrumentFloat, DecodesWhatItEncodes) {
    for (double value : {1e-9, 3.3e-7, 0.001, 0.5, 1.0, 7.25, 1234.5, -0.02, 1e6}) {
        double back = DecodeInstrumentFloat(EncodeInstrumentFloat(value));
        // Dropping the bits past the 23rd loses less than 2^-23 of the value, about 1.19e-7.
        EXPECT_NEAR(back, value, std::fabs(value) * 1.2e-7) << value;
    }
    EXPECT_EQ(DecodeInstrumentFloat({0, 0, 0, 0}), 0.0);
}

TEST(InstrumentFloat, ShortFormKeepsSevenFractionBits) {
    // 25 is 1.5625 times 2^4: the exponent is 128 + 4 and the fraction 0.5625 * 128 = 72, or 48
    // hex, so seven bits hold it exactly.
    auto b = EncodeShortFloat(25.0);
    EXPECT_EQ(b[0], 132);
    EXPECT_EQ(b[1], 0x48);
    EXPECT_DOUBLE_EQ(DecodeShortFloat(b[0], b[1]), 25.0);
    for (double value : {0.013, 0.5, 3.7, 180.0, -4.2}) {
        auto s = EncodeShortFloat(value);
        EXPECT_NEAR(DecodeShortFloat(s[0], s[1]), value, std::fabs(value) / 128.0) << value;
    }
    EXPECT_EQ(DecodeShortFloat(0, 0), 0.0);
}

}  // namespace

}  // namespace qarn::emulator
