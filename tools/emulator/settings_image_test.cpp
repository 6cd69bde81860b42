/*
 * Checks the settings image from outside, with most offsets and sizes written as plain numbers
 * instead of the class constants, so that an accidental change of the layout fails here. The tests
 * start from the factory image and compare its checksums, its temperature table and its search
 * values with the checksum routine, the detector model and the setup file. The last two cover
 * block access and the resealing of altered bytes.
 */
#include "tools/emulator/settings_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "link/checksum.h"
#include "tools/emulator/detector_response.h"

namespace qarn::emulator {

namespace {

template <typename T>
T Get(const std::vector<uint8_t>& bytes, size_t offset) {
    // Copying avoids an unaligned read: the first double of the table sits at 1244, which is not a
    // multiple of 8.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST(SettingsImage, FactoryImageCarriesCorrectChecksums) {
    SettingsImage image = SettingsImage::Factory();
    const std::vector<uint8_t>& b = image.Bytes();
    ASSERT_EQ(b.size(), SettingsImage::kSize);
    std::vector<uint8_t> record(b.begin(), b.begin() + 1108);
    // The record's checksum lies inside the range it covers, so it is computed with that byte at
    // zero. The table needs no such step: it ends at 1236 + 960 = 2196, just before its checksum.
    record[2] = 0;
    EXPECT_EQ(b[2], link::Crc8Maxim(record.data(), record.size()));
    EXPECT_EQ(b[2197], link::Crc8Maxim(b.data() + 1236, 960));
    std::vector<uint8_t> calibration(b.begin() + 2207, b.begin() + 2223);
    calibration[0] = 0;
    EXPECT_EQ(b[2207], link::Crc8Maxim(calibration.data(), calibration.size()));
    EXPECT_TRUE(image.ChecksumsGood());
}

TEST(SettingsImage, FactoryTableFollowsTheDetector) {
    SettingsImage image = SettingsImage::Factory();
    const std::vector<uint8_t>& b = image.Bytes();
    for (int band = 0; band < 20; ++band) {
        size_t entry = 1236 + 48 * band;
        // Bands run from -36 to 40 degrees. The byte has to be read as signed, since -36 is stored
        // as 0xDC.
        int t = 4 * band - 36;
        EXPECT_EQ(static_cast<int8_t>(b[entry]), t);
        EXPECT_DOUBLE_EQ(Get<double>(b, entry + 8), DetectorResponse::Offset());
        EXPECT_DOUBLE_EQ(Get<double>(b, entry + 16), DetectorResponse::Slope(t));
        EXPECT_EQ(Get<uint16_t>(b, 1056 + 2 * band), DetectorResponse::CutoffChannel(t));
    }
    EXPECT_FLOAT_EQ(Get<float>(b, 80), 661.66f);
    EXPECT_FLOAT_EQ(Get<float>(b, 92), 1460.83f);
    // Compared with a plain 8 % of the energy, about 52.9 keV, and not with Fwhm, so a change of
    // the detector's resolution shows up here.
    EXPECT_NEAR(Get<float>(b, 72), 0.08 * 661.66, 0.5);
    EXPECT_FLOAT_EQ(Get<float>(b, 36), 1.0f);
    EXPECT_EQ(Get<uint64_t>(b, 60) % 864000000000ull, 0u);
}

// The program writes these values of the image into the setup at every
// connection: the instrument as it leaves the factory holds the factory setup's.
TEST(SettingsImage, SearchAndTemperatureValuesAreTheFactorySetups) {
    const char* source = std::getenv("QARN_SOURCE_DIR");
    // Without the variable, the test has to run from the top of the source tree.
    std::ifstream file(std::string(source ? source : ".") + "/data/Identify.set");
    std::stringstream text;
    text << file.rdbuf();
    auto value = [&](const std::string& key) {
        const size_t at = text.str().find(key + "\r\n");
        EXPECT_NE(at, std::string::npos) << key;
        // The setup file puts each value on the line after its key; the 2 skips the CR LF, and
        // stof stops at the end of the number.
        return std::stof(text.str().substr(at + key.size() + 2));
    };
    const SettingsImage image = SettingsImage::Factory();
    const std::vector<uint8_t>& b = image.Bytes();
    EXPECT_FLOAT_EQ(Get<float>(b, 1096), value("Peaksuchempfindlichkeit:"));
    EXPECT_FLOAT_EQ(Get<float>(b, 1100), value("Peaksuchaufloesung:"));
    EXPECT_FLOAT_EQ(Get<float>(b, 1104), value("Temperaturschwankungen:"));
}

TEST(SettingsImage, BlocksMapWordsLowByteFirst) {
    SettingsImage image = SettingsImage::Factory();
    std::array<uint16_t, SettingsImage::kWriteWords> words;
    for (int i = 0; i < SettingsImage::kWriteWords; ++i) {
        // Low and high bytes differ in every word, 0x00A0, 0x01A1 and so on to 0x1FBF, so swapped
        // bytes or shifted words cannot pass.
        words[i] = static_cast<uint16_t>(0x0100 * i + 0xA0 + i);
    }
    ASSERT_TRUE(image.WriteBlock(51, words));
    EXPECT_EQ(image.Bytes()[51 * 64], 0xA0);
    EXPECT_EQ(image.Bytes()[51 * 64 + 3], 0x01);
    std::array<uint16_t, SettingsImage::kReadWords> read;
    ASSERT_TRUE(image.ReadBlock(12, read));
    // Write block 51 starts at byte 51 * 64 = 3264. Read block 12 starts at 12 * 256 = 3072, so
    // the same byte is its word (3264 - 3072) / 2 = 96.
    EXPECT_EQ(read[96], words[0]);  // write block 51 ends where read block 13 begins
    EXPECT_EQ(read[127], words[31]);
    EXPECT_FALSE(image.ReadBlock(14, read));
    EXPECT_FALSE(image.ReadBlock(-1, read));
    EXPECT_FALSE(image.WriteBlock(52, words));
}

TEST(SettingsImage, SealRepairsChangedContents) {
    SettingsImage image = SettingsImage::Factory();
    std::vector<uint8_t> bytes = image.Bytes();
    // Byte 100 belongs to the settings record, and a CRC catches every single flipped bit.
    // FromBytes still accepts the image because it compares only the size.
    bytes[100] ^= 1;
    ASSERT_TRUE(SettingsImage::FromBytes(bytes, image));
    EXPECT_FALSE(image.ChecksumsGood());
    image.Seal();
    EXPECT_TRUE(image.ChecksumsGood());
    EXPECT_FALSE(SettingsImage::FromBytes(std::vector<uint8_t>(100), image));
}

}  // namespace

}  // namespace qarn::emulator
