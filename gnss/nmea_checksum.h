#pragma once

#include <cstdint>
#include <string_view>

namespace qarn::gnss {

// The checksum of an NMEA sentence: the exclusive or of every byte between the "$"
// and the "*", sent as two hexadecimal digits after the "*".
uint8_t NmeaChecksum(std::string_view between);

// False when `sentence` (from its "$" up to, not including, the CR of its line end)
// carries a checksum field that does not hold: the "*" is not followed by exactly two
// hexadecimal digits of either case, or their value differs. A sentence without a
// "*" has no checksum and passes; text that does not begin with "$" is no sentence.
bool NmeaChecksumHolds(std::string_view sentence);

}  // namespace qarn::gnss
