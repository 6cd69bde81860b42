/*
 * Computes both link checksums one byte at a time through 256-entry tables, built at compile time
 * by shifting every byte value right eight times and xoring in the polynomial whenever a 1 falls
 * out.
 */
#include "link/checksum.h"

#include <array>

namespace qarn::link {

namespace {

constexpr std::array<uint16_t, 256> MakeX25Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0x8408) : static_cast<uint16_t>(c >> 1);
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint8_t, 256> MakeMaximTable() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t c = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? static_cast<uint8_t>((c >> 1) ^ 0x8C) : static_cast<uint8_t>(c >> 1);
        }
        table[i] = c;
    }
    return table;
}

constexpr auto kX25Table = MakeX25Table();
constexpr auto kMaximTable = MakeMaximTable();

}  // namespace

uint16_t Crc16X25(const void* bytes, size_t count) {
    // The loop would end at the same 0 for no bytes, since 0xFFFF ^ 0xFFFF is 0.
    if (count == 0) {
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ kX25Table[(crc ^ p[i]) & 0xFF]);
    }
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

uint8_t Crc8Maxim(const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // With a zero start and no final xor, a CRC appended to its own bytes gives index crc ^ crc =
    // 0, and entry 0 is 0.
    uint8_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc = kMaximTable[crc ^ p[i]];
    }
    return crc;
}

}  // namespace qarn::link
