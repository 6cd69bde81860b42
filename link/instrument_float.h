#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qarn::link {

// The instrument's own 4-byte float: E (exponent, bias 128), S|M1 (sign and the
// top 7 fraction bits), M2, M3. Four zero bytes are 0. Thresholds travel in it
// as eight hexadecimal digits; history records use the 2-byte short form E, S|M1.
using InstrumentFloatBytes = std::array<uint8_t, 4>;

// Nothing for NaN, infinities and magnitudes the 8-bit exponent cannot hold.
std::optional<InstrumentFloatBytes> EncodeInstrumentFloat(double value);
double DecodeInstrumentFloat(const InstrumentFloatBytes& bytes);
double DecodeShortInstrumentFloat(uint8_t exponent, uint8_t signAndFraction);

// "6C0637BD" for 1e-6. Upper-case digits, as the put commands send them.
std::optional<std::string> InstrumentFloatHex(double value);
// Reads exactly eight hexadecimal digits (either case).
std::optional<double> ParseInstrumentFloatHex(std::string_view digits);

}  // namespace qarn::link
