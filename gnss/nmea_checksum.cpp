/*
 * Checks a received NMEA sentence against its own checksum field: NmeaChecksumHolds reads the
 * field behind the last "*" and compares it with what NmeaChecksum computes over the bytes before
 * it.
 */
#include "gnss/nmea_checksum.h"

#include "platform/text/hex_digit.h"

namespace qarn::gnss {

uint8_t NmeaChecksum(std::string_view between) {
    uint8_t sum = 0;
    for (char c : between) {
        sum ^= static_cast<uint8_t>(c);
    }
    return sum;
}

bool NmeaChecksumHolds(std::string_view sentence) {
    if (!sentence.starts_with('$')) {
        return false;
    }
    const size_t star = sentence.rfind('*');
    if (star == std::string_view::npos) {
        return true;
    }
    const std::string_view field = sentence.substr(star + 1);
    if (field.size() != 2 || platform::HexDigitValue(field[0]) < 0 ||
        platform::HexDigitValue(field[1]) < 0) {
        return false;
    }
    const int sent = platform::HexDigitValue(field[0]) * 16 + platform::HexDigitValue(field[1]);
    // In "$A*41" star is 2, so this is "A", whose checksum is 0x41.
    const std::string_view between = sentence.substr(1, star - 1);
    return NmeaChecksum(between) == sent;
}

}  // namespace qarn::gnss
