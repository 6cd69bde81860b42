#pragma once

#include <cstddef>
#include <cstdint>

namespace qarn::link {

// The two checksums of the instrument link. Both are shared with the
// instrument emulator, which computes them from the other side of the wire.

// CRC-16/X-25 (reflected 0x1021, init 0xFFFF, xorout 0xFFFF): request and reply frames.
uint16_t Crc16X25(const void* bytes, size_t count);

// CRC-8/MAXIM (reflected 0x31, init 0x00): settings blocks and their backup file.
uint8_t Crc8Maxim(const void* bytes, size_t count);

}  // namespace qarn::link
