#include "tools/emulator/settings_image.h"

#include <cstring>

#include "link/checksum.h"
#include "tools/emulator/detector_response.h"

namespace qarn::emulator {

namespace {

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);  // the instrument is little-endian
}

uint8_t RecordCrc(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> record(bytes.begin(), bytes.begin() + SettingsImage::kRecordSize);
    record[SettingsImage::kRecordCrc] = 0;
    return link::Crc8Maxim(record.data(), record.size());
}

uint8_t TableCrc(const std::vector<uint8_t>& bytes) {
    return link::Crc8Maxim(bytes.data() + SettingsImage::kTableOffset, SettingsImage::kTableSize);
}

uint8_t CalibrationCrc(const std::vector<uint8_t>& bytes) {
    uint8_t record[SettingsImage::kCalibrationSize];
    std::memcpy(record, bytes.data() + SettingsImage::kCalibrationOffset, sizeof record);
    record[0] = 0;
    return link::Crc8Maxim(record, sizeof record);
}

}  // namespace

SettingsImage SettingsImage::Factory() {
    SettingsImage image;
    std::vector<uint8_t>& b = image.bytes_;
    b[1] = 2;
    b[3] = 1;
    b[4] = 0;  // calibration type
    // Add-on calibration windows: Cs-137 at 662 keV, K-40 at 1461 keV.
    Put<uint16_t>(b, 6, 95);
    Put<uint16_t>(b, 8, 140);
    Put<uint16_t>(b, 10, 225);
    Put<uint16_t>(b, 12, 290);
    // Auto-calibration with a Cs-137 check source and the K-40 of the room.
    // The K-40 window opens at the line's foot at room temperature, above the
    // valley after its Compton edge, where noise would hide the foot.
    Put<uint16_t>(b, 18, 95);
    Put<uint16_t>(b, 20, 240);
    Put<uint16_t>(b, 22, 140);
    Put<uint16_t>(b, 24, 290);
    Put<uint16_t>(b, 26, 300);
    Put<float>(b, 28, 661.66f);
    Put<float>(b, 32, 1460.83f);
    Put<float>(b, 36, 1.0f);
    Put<uint64_t>(b, 60, 30ull * 864000000000ull);  // 30 days
    // Widths and tails of the two reference lines.
    Put<float>(b, 72, static_cast<float>(DetectorResponse::Fwhm(661.66)));
    Put<float>(b, 76, 3.0f);
    Put<float>(b, 80, 661.66f);
    Put<float>(b, 84, static_cast<float>(DetectorResponse::Fwhm(1460.83)));
    Put<float>(b, 88, 6.0f);
    Put<float>(b, 92, 1460.83f);
    for (int band = 0; band < kTableEntries; ++band) {
        double t = BandTemperature(band);
        Put<uint16_t>(b, kBackgroundChannels + 2 * band,
                      static_cast<uint16_t>(DetectorResponse::CutoffChannel(t)));
        size_t entry = kTableOffset + band * kTableEntrySize;
        b[entry] = static_cast<uint8_t>(static_cast<int8_t>(t));
        Put<double>(b, entry + 8, DetectorResponse::Offset());
        Put<double>(b, entry + 16, DetectorResponse::Slope(t));
        Put<double>(b, entry + 24, 0.0);  // dFWHM
        Put<double>(b, entry + 32, 0.0);  // K1: the analyser is linear
        Put<double>(b, entry + 40, 0.0);  // K2
    }
    Put<float>(b, 1096, 3.0f);  // search sensitivity
    Put<float>(b, 1100, 1.0f);  // search resolution
    // Temperature variation as the setup file holds it (the factory setup's
    // 4.00): the peak positions may stray by 0.0005 x 4 = 0.2 % of the channel.
    Put<float>(b, 1104, 4.0f);
    Put<float>(b, kCalibrationOffset + 4, 661.66f);
    Put<float>(b, kCalibrationOffset + 8, 1460.0f);
    Put<uint32_t>(b, kCalibrationOffset + 12, 0);
    image.Seal();
    return image;
}

bool SettingsImage::FromBytes(const std::vector<uint8_t>& bytes, SettingsImage& image) {
    if (bytes.size() != kSize) {
        return false;
    }
    image.bytes_ = bytes;
    return true;
}

bool SettingsImage::ReadBlock(int block, std::array<uint16_t, kReadWords>& words) const {
    if (block < 0 || block >= kReadBlocks) {
        return false;
    }
    size_t base = static_cast<size_t>(block) * kReadWords * 2;
    for (int i = 0; i < kReadWords; ++i) {
        words[i] = static_cast<uint16_t>(bytes_[base + 2 * i] | (bytes_[base + 2 * i + 1] << 8));
    }
    return true;
}

bool SettingsImage::WriteBlock(int block, const std::array<uint16_t, kWriteWords>& words) {
    if (block < 0 || block >= kWriteBlocks) {
        return false;
    }
    size_t base = static_cast<size_t>(block) * kWriteWords * 2;
    for (int i = 0; i < kWriteWords; ++i) {
        bytes_[base + 2 * i] = static_cast<uint8_t>(words[i]);
        bytes_[base + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return true;
}

void SettingsImage::Seal() {
    bytes_[kRecordCrc] = RecordCrc(bytes_);
    bytes_[kTableCrc] = TableCrc(bytes_);
    bytes_[kCalibrationOffset] = CalibrationCrc(bytes_);
}

bool SettingsImage::ChecksumsGood() const {
    return bytes_[kRecordCrc] == RecordCrc(bytes_) && bytes_[kTableCrc] == TableCrc(bytes_) &&
           bytes_[kCalibrationOffset] == CalibrationCrc(bytes_);
}

}  // namespace qarn::emulator
