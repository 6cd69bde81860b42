#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qarn::emulator {

// The instrument's settings image: a settings record, the temperature table
// of the energy calibration and a short calibration record, each guarded by
// a CRC-8/MAXIM byte. Read in 14 blocks of 128 words, written in 52 blocks
// of 32; a word is two image bytes, low byte first.
class SettingsImage {
  public:
    static constexpr size_t kRecordSize = 1108;
    static constexpr size_t kRecordCrc = 2;
    static constexpr size_t kTableOffset = 1236;
    static constexpr size_t kTableEntrySize = 48;
    static constexpr int kTableEntries = 20;
    static constexpr size_t kTableSize = kTableEntrySize * kTableEntries;
    static constexpr size_t kTableCrc = 2197;
    static constexpr size_t kCalibrationOffset = 2207;
    static constexpr size_t kCalibrationSize = 16;
    static constexpr int kReadBlocks = 14;
    static constexpr int kReadWords = 128;
    static constexpr int kWriteBlocks = 52;
    static constexpr int kWriteWords = 32;
    static constexpr size_t kSize = kReadBlocks * kReadWords * 2;  // 3584

    // Record offsets of the fields the factory fills in.
    static constexpr size_t kBackgroundChannels = 1056;

    // The image as the factory leaves it: the detector's temperature table,
    // widths and energies of its reference lines, search parameters, the
    // background channel per temperature band; checksums correct.
    static SettingsImage Factory();

    // Takes stored bytes as the image; false (image unchanged) when the
    // size is wrong.
    static bool FromBytes(const std::vector<uint8_t>& bytes, SettingsImage& image);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    // Block b of the read layout, or false when there is no such block.
    bool ReadBlock(int block, std::array<uint16_t, kReadWords>& words) const;
    // Stores block b of the write layout; false when there is no such block.
    bool WriteBlock(int block, const std::array<uint16_t, kWriteWords>& words);

    // Recomputes the three checksum bytes.
    void Seal();
    // True when all three checksum bytes match their contents.
    bool ChecksumsGood() const;

  private:
    SettingsImage() : bytes_(kSize, 0) {}
    std::vector<uint8_t> bytes_;
};

// Temperature of band j of the table, degrees Celsius.
inline int BandTemperature(int band) {
    return 4 * band - 36;
}

}  // namespace qarn::emulator
