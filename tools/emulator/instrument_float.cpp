/*
 * Converts between double and the instrument's 4-byte float, and its 2-byte short form, which is
 * the first two bytes of the full one. Encoding scales the magnitude to at least 1 and below 2 and
 * cuts surplus fraction bits without rounding; zero and non-finite values become all zero bytes.
 */
#include "tools/emulator/instrument_float.h"

#include <cmath>

namespace qarn::emulator {

InstrumentFloat EncodeInstrumentFloat(double value) {
    if (value == 0.0 || !std::isfinite(value)) {
        return {0, 0, 0, 0};
    }
    bool negative = value < 0;
    double magnitude = std::fabs(value);
    int exponent = 128;
    while (magnitude >= 2.0 && exponent < 255) {
        magnitude /= 2.0;
        ++exponent;
    }
    while (magnitude < 1.0 && exponent > 1) {
        magnitude *= 2.0;
        --exponent;
    }
    // 3.0 arrives here as 1.5 with exponent 129: half of 2^23 is 400000 hex, giving 81 40 00 00.
    auto fraction = static_cast<uint32_t>((magnitude - 1.0) * 8388608.0) & 0x7FFFFF;
    return {static_cast<uint8_t>(exponent),
            static_cast<uint8_t>((negative ? 0x80 : 0) | (fraction >> 16)),
            static_cast<uint8_t>(fraction >> 8), static_cast<uint8_t>(fraction)};
}

double DecodeInstrumentFloat(const InstrumentFloat& b) {
    // Without this check four zero bytes would decode as 2^-128.
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) {
        return 0.0;
    }
    uint32_t fraction = (static_cast<uint32_t>(b[1] & 0x7F) << 16) | (b[2] << 8) | b[3];
    double value = std::ldexp(1.0 + fraction / 8388608.0, b[0] - 128);
    return (b[1] & 0x80) ? -value : value;
}

std::array<uint8_t, 2> EncodeShortFloat(double value) {
    InstrumentFloat full = EncodeInstrumentFloat(value);
    return {full[0], full[1]};
}

double DecodeShortFloat(uint8_t exponent, uint8_t signAndFraction) {
    if (exponent == 0 && signAndFraction == 0) {
        return 0.0;
    }
    double value = std::ldexp(1.0 + (signAndFraction & 0x7F) / 128.0, exponent - 128);
    return (signAndFraction & 0x80) ? -value : value;
}

}  // namespace qarn::emulator
