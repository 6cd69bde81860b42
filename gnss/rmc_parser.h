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
// the CR) and, when it is a recommended-minimum sentence of any talker, updates the
// current texts and the last valid ones. Returns false for every other sentence,
// which changes nothing. The checksum is not looked at: a damaged sentence yields
// "N/A" or "0" where its fields do not read.
bool ApplyRmcSentence(std::string_view sentence, PositionTexts& current, PositionTexts& lastValid);

}  // namespace qarn::gnss
