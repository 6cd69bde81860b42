#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qarn::link {

// Typed layouts of the instrument's settings image. The instrument stores them
// little-endian and byte-packed; these structs are copied to and from the image
// bytes as they are, so every offset below is part of the wire format.
static_assert(std::endian::native == std::endian::little,
              "the settings layouts mirror the instrument's little-endian bytes");

#pragma pack(push, 1)

// One point of a built-in calibration list; an area of -1 marks a missing point.
struct CalibrationPoint {
    float channel;
    float area;
    float more[2];
};
static_assert(sizeof(CalibrationPoint) == 16);

constexpr int kTemperatureBands = 20;
constexpr int kCalibrationLists = 3;
constexpr float kMissingArea = -1.0f;
constexpr uint16_t kMissingBackgroundChannel = 65535;

// The 1108-byte settings record at the start of the image.
struct SettingsRecord {
    uint8_t reserved0;
    uint8_t reserved1;
    uint8_t crc;  // CRC-8/MAXIM of the record computed with this byte 0
    uint8_t reserved3;
    uint8_t calibrationType;  // 0 to 4, cleared after every read
    uint8_t reserved5;
    uint16_t addOn1ChannelMin;
    uint16_t addOn1ChannelMax;
    uint16_t addOn2ChannelMin;
    uint16_t addOn2ChannelMax;
    uint16_t addOn4ChannelMin;
    uint16_t addOn4ChannelMax;
    uint16_t autoRegion1Min;
    uint16_t autoRegion2Min;
    uint16_t autoRegion1Max;
    uint16_t autoRegion2Max;
    uint16_t autoCalibrationTime;  // seconds
    float autoEnergy1;             // keV
    float autoEnergy2;             // keV
    float fwhmScale;
    uint32_t clearedAfterRead;
    uint32_t scaleSpectrum;  // non-zero: on
    uint32_t addBackground;  // non-zero: on
    uint8_t reserved52[8];
    uint64_t addOnCalibrationInterval;  // whole days in 100 ns units
    float addOnPeakArea;                // 1/s
    float fwhm1;                        // keV
    float fwExp1;
    float energy1;  // keV
    float fwhm2;    // keV
    float fwExp2;
    float energy2;  // keV
    CalibrationPoint calibrationPoints[kCalibrationLists][kTemperatureBands];
    uint16_t backgroundChannel[kTemperatureBands];  // 65535: none
    float searchSensitivity;
    float searchResolution;
    float temperatureVariation;
};
static_assert(sizeof(SettingsRecord) == 1108);
static_assert(offsetof(SettingsRecord, crc) == 2);
static_assert(offsetof(SettingsRecord, calibrationType) == 4);
static_assert(offsetof(SettingsRecord, addOn1ChannelMin) == 6);
static_assert(offsetof(SettingsRecord, autoCalibrationTime) == 26);
static_assert(offsetof(SettingsRecord, fwhmScale) == 36);
static_assert(offsetof(SettingsRecord, clearedAfterRead) == 40);
static_assert(offsetof(SettingsRecord, addBackground) == 48);
static_assert(offsetof(SettingsRecord, addOnCalibrationInterval) == 60);
static_assert(offsetof(SettingsRecord, fwhm1) == 72);
static_assert(offsetof(SettingsRecord, energy2) == 92);
static_assert(offsetof(SettingsRecord, calibrationPoints) == 96);
static_assert(offsetof(SettingsRecord, backgroundChannel) == 1056);
static_assert(offsetof(SettingsRecord, searchSensitivity) == 1096);
static_assert(offsetof(SettingsRecord, temperatureVariation) == 1104);

// One temperature band of the energy calibration: E = a + b * channel.
struct TableEntry {
    int8_t temperature;  // degrees C, 4 * band - 36
    uint8_t reserved[7];
    double a;      // keV
    double b;      // keV per channel
    double dFwhm;  // keV
    double k1;
    double k2;
};
static_assert(sizeof(TableEntry) == 48);
static_assert(offsetof(TableEntry, a) == 8);
static_assert(offsetof(TableEntry, k2) == 40);

using TemperatureTable = std::array<TableEntry, kTemperatureBands>;
static_assert(sizeof(TemperatureTable) == 960);

// The short calibration record that follows the table in the image.
struct CalibrationRecord {
    uint8_t crc;  // CRC-8/MAXIM of the record computed with this byte 0
    uint8_t reserved[3];
    float energy1;  // keV
    float energy2;  // keV
    uint32_t value;
};
static_assert(sizeof(CalibrationRecord) == 16);
static_assert(offsetof(CalibrationRecord, energy1) == 4);
static_assert(offsetof(CalibrationRecord, value) == 12);

#pragma pack(pop)

// Where the parts sit in the image.
constexpr size_t kImageRecordOffset = 0;
constexpr size_t kImageTableOffset = 1236;
constexpr size_t kImageTableCrcOffset = 2197;
constexpr size_t kImageCalibrationOffset = 2207;
constexpr size_t kImageBackupSize = 2223;         // what a backup holds at least
constexpr size_t kImageWrittenBackupSize = 3193;  // what a block write leaves in the backup
constexpr size_t kImageWriteSize = 3328;          // 52 blocks of 32 words
constexpr size_t kImageBufferSize = 10000;

// The add-on calibration interval is a whole number of days in 100 ns units.
constexpr uint64_t kIntervalUnitsPerDay = 864'000'000'000ULL;

}  // namespace qarn::link
