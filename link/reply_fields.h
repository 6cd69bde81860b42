#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "state/settings.h"

namespace qarn::link {

// Reading fields out of a reply payload (lower case, words separated by
// spaces, ending in " crc"). A field is "key=value"; the value ends at the next
// space unless the caller names another end marker.

// The text after `key` (a whole word: at the start or after a space) up to (not including) `end`;
// nothing when either is missing.
std::optional<std::string_view> FieldValue(std::string_view payload, std::string_view key,
                                           std::string_view end = " ");

// The leading hexadecimal digits of `text`; no digits read as 0, the way the
// instrument's values always have been ("0x0" prefixed before converting).
// Nothing when the number does not fit 32 bits.
std::optional<uint32_t> ParseHexValue(std::string_view text);

// A decimal integer filling all of `text` (surrounding spaces allowed).
std::optional<int> ParseDecimalInteger(std::string_view text);

// A decimal number filling all of `text` (surrounding spaces allowed).
std::optional<double> ParseDecimal(std::string_view text);

// A dose value as the instrument writes it: a decimal (comma or point) directly
// followed by its unit ("0.12usv/h", "3,5mr"). Gives Sv(/h); sets the unit
// system ("Measure value": 1 roentgen, 0 sievert) from the unit.
std::optional<double> ParseDoseValue(std::string_view text, state::Settings& settings);

}  // namespace qarn::link
