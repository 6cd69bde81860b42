#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qarn::gnss {

// Characters of every text buffer that crosses the library boundary, terminator included.
inline constexpr size_t kGnssTextCapacity = 260;
inline constexpr size_t kGnssTextMaxLength = kGnssTextCapacity - 1;

inline constexpr char kNoPosition[] = "N/A";
inline constexpr char kNoSpeed[] = "0";

// Latitude, longitude and speed as the receiver offers them: decimal degrees with seven
// decimals ("-" for south and west) and the speed over ground in knots with three.
struct PositionTexts {
    std::string longitude = kNoPosition;
    std::string latitude = kNoPosition;
    std::string speed = kNoSpeed;

    bool operator==(const PositionTexts&) const = default;
};

// Takes one sentence as the receive buffer hands it out (lower-case, from "$" up to
// the CR, its checksum checked) and, when its address field is a talker followed by
// "rmc", updates the current texts and the last valid ones. Returns false for every
// other sentence, which changes nothing. A sentence without status A, or with a time,
// latitude, longitude or speed that is no such value (out of range, an infinity, not a
// number), is invalid: the current texts show no position, the last valid ones stay.
// Empty or one-character fields give "N/A" or "0" as the field's own.
bool ApplyRmcSentence(std::string_view sentence, PositionTexts& current, PositionTexts& lastValid);

}  // namespace qarn::gnss
