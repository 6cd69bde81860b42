#pragma once

#include <array>
#include <cstdint>

namespace qarn::emulator {

// The instrument's own 4-byte floating-point form: exponent E (bias 128),
// then sign and 23-bit fraction: S|M1, M2, M3. Value (-1)^S (1 + F/2^23)
// 2^(E-128); four zero bytes are 0. The short form keeps E and S|M1 only.
using InstrumentFloat = std::array<uint8_t, 4>;  // E, S|M1, M2, M3

InstrumentFloat EncodeInstrumentFloat(double value);
double DecodeInstrumentFloat(const InstrumentFloat& bytes);

// Short form: {E, S|M1}, the fraction truncated to 7 bits.
std::array<uint8_t, 2> EncodeShortFloat(double value);
double DecodeShortFloat(uint8_t exponent, uint8_t signAndFraction);

}  // namespace qarn::emulator
