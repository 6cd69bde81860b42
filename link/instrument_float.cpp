/*
 * Converts between double and the instrument's 4-byte float, and between those bytes and their
 * hexadecimal text. The text functions and the short-form decoder go through the byte-level pair,
 * so the handling of zero and of range sits in one place. Encoding scales the magnitude into 1 up
 * to 2 and puts the power of two in the exponent byte; decoding reverses that.
 */
#include "link/instrument_float.h"

#include <cmath>
#include <cstdio>

#include "platform/text/hex_digit.h"

namespace qarn::link {

namespace {

constexpr double kFractionScale = 8388608.0;  // 2^23

double Decode(int exponent, uint32_t signAndFraction23) {
    const bool negative = (signAndFraction23 & 0x800000u) != 0;
    const double fraction = static_cast<double>(signAndFraction23 & 0x7FFFFFu) / kFractionScale;
    // The leading 1 is implied, not stored. Bytes 81 C0 00 00 give exponent 129 and fraction 0.5,
    // so 1.5 * 2^1 = 3, negated by the sign bit.
    const double magnitude = std::ldexp(1.0 + fraction, exponent - 128);
    return negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<InstrumentFloatBytes> EncodeInstrumentFloat(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Zero has to leave here: doubling it would never reach 1.0 below. Negative zero compares
    // equal too and loses its sign.
    if (value == 0.0) {
        return InstrumentFloatBytes{0, 0, 0, 0};
    }
    const bool negative = value < 0;
    double magnitude = std::fabs(value);
    int exponent = 128;
    // Halving and doubling by two are exact, so this is the instrument's own loop.
    while (magnitude >= 2.0) {
        magnitude /= 2.0;
        ++exponent;
    }
    while (magnitude < 1.0) {
        magnitude *= 2.0;
        --exponent;
    }
    if (exponent < 1 || exponent > 255) {  // exponent 0 would read back as zero
        return std::nullopt;
    }
    // The magnitude is below 2, so the result stays under 2^23 and cannot spill into the sign bit.
    // Truncating means a decoded magnitude never exceeds the one encoded.
    const auto fraction = static_cast<uint32_t>((magnitude - 1.0) * kFractionScale);  // truncated
    return InstrumentFloatBytes{
        static_cast<uint8_t>(exponent),
        static_cast<uint8_t>((negative ? 0x80u : 0u) | ((fraction >> 16) & 0x7Fu)),
        static_cast<uint8_t>(fraction >> 8),
        static_cast<uint8_t>(fraction),
    };
}

double DecodeInstrumentFloat(const InstrumentFloatBytes& bytes) {
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) {
        return 0.0;
    }
    return Decode(bytes[0], (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3]);
}

double DecodeShortInstrumentFloat(uint8_t exponent, uint8_t signAndFraction) {
    return DecodeInstrumentFloat({exponent, signAndFraction, 0, 0});
}

std::optional<std::string> InstrumentFloatHex(double value) {
    const auto bytes = EncodeInstrumentFloat(value);
    if (!bytes) {
        return std::nullopt;
    }
    // Eight digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", (*bytes)[0], (*bytes)[1], (*bytes)[2],
                  (*bytes)[3]);
    return std::string(text);
}

std::optional<double> ParseInstrumentFloatHex(std::string_view digits) {
    if (digits.size() != 8) {
        return std::nullopt;
    }
    InstrumentFloatBytes bytes{};
    for (size_t i = 0; i < 4; ++i) {
        const int high = platform::HexDigitValue(digits[2 * i]);
        const int low = platform::HexDigitValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return DecodeInstrumentFloat(bytes);
}

}  // namespace qarn::link
