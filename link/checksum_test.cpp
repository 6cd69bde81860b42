#include "link/checksum.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qarn::link {

TEST(Checksum, CheckValuesAndEmptyInput) {
    const char* check = "123456789";
    EXPECT_EQ(Crc16X25(check, std::strlen(check)), 0x906E);
    EXPECT_EQ(Crc8Maxim(check, std::strlen(check)), 0xA1);
    EXPECT_EQ(Crc16X25(check, 0), 0);
    EXPECT_EQ(Crc8Maxim(check, 0), 0);
}

TEST(Checksum, BlockWithItsOwnCrcAppendedChecksToZero) {
    // The settings blocks carry their CRC-8 as the last byte: a whole block then sums to 0.
    uint8_t block[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
    block[16] = Crc8Maxim(block, 16);
    EXPECT_EQ(Crc8Maxim(block, 17), 0);
}

}  // namespace qarn::link
