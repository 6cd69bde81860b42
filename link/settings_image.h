#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "link/commands.h"
#include "link/settings_record.h"

namespace qarn::link {

// The program's copy of the instrument's settings image.
struct InstrumentSettings {
    SettingsRecord record{};
    TemperatureTable table{};
    CalibrationRecord calibration{};
    int calibrationType = 0;          // 0 to 4
    std::time_t calibrationTime = 0;  // when the built-in calibration last ran
};

enum class ImageSource { kSettings, kFactory };

enum class ImageReadResult : int {
    kGood = 0,
    kChecksumError = 1,  // record or table damaged
    kTransportError = -1,
};

using ImageBuffer = std::array<uint8_t, kImageBufferSize>;

// The three parts of an image as stored, with their checksums checked and
// nothing repaired. The record's checksum byte reads 0 afterwards.
struct DecodedImage {
    SettingsRecord record{};
    TemperatureTable table{};
    CalibrationRecord calibration{};
    bool recordGood = false;
    bool tableGood = false;
    bool calibrationGood = false;
};
// An image shorter than kImageBackupSize bytes fails every check.
DecodedImage DecodeImage(std::span<const uint8_t> image);

// Stores the CRC-8/MAXIM of each part in its checksum byte.
void SealRecord(SettingsRecord& record);
void SealCalibration(CalibrationRecord& calibration);
// The calibration record every instrument starts from: 661.66 keV, 1460.0 keV, 0.
CalibrationRecord DefaultCalibration();

// A zeroed image with the parts given, each sealed (the caller's copies too).
ImageBuffer BuildImage(SettingsRecord* record, const TemperatureTable* table,
                       CalibrationRecord& calibration);

// "<folder>/<device name>.bak"; nothing for a device name that is not a plain
// file name (it comes from the instrument's radio name).
std::optional<std::filesystem::path> BackupFilePath(const std::filesystem::path& folder,
                                                    const std::string& deviceName);

// Reads an image file in the backup's format (at least the first 2223 bytes of
// an image): record and table must pass their checksums, a damaged
// calibration record is replaced by the default one. Up to 3 attempts to open
// it, `pause` between them.
bool ReadImageFile(const std::filesystem::path& path, InstrumentSettings& settings,
                   const PauseFunction& pause);

// Reading and writing the image through the block commands, and its backup
// file "<backup folder>/<device name>.bak" (none without a backup folder).
class SettingsImage {
  public:
    SettingsImage(InstrumentCommands& commands, std::optional<std::filesystem::path> backupFolder,
                  std::string deviceName);

    // A transport error leaves `settings` as it was; a checksum error hands
    // out the record and table as read.
    ImageReadResult ReadImage(ImageSource source, InstrumentSettings& settings);
    // Writes the image built from the parts given (backup first), then reads
    // it back; up to 4 passes until the read-back matches.
    bool WriteImage(SettingsRecord* record, const TemperatureTable* table,
                    CalibrationRecord& calibration);
    bool WriteBackup(InstrumentSettings& settings);
    bool ReadBackup(InstrumentSettings& settings);
    // Reads the factory image and writes it as the settings image.
    bool RestoreFactory(InstrumentSettings& settings);
    // The same with the reason of a failure: the factory image is damaged
    // too (kChecksumError), or the instrument did not answer or did not take
    // the write (kTransportError, instrument mode 0).
    ImageReadResult RestoreFactoryImage(InstrumentSettings& settings);

    // The raw image blocks, for tools that show what the instrument holds.
    std::optional<ImageBuffer> ReadRawImage(ImageSource source);

  private:
    enum class BlockRead { kDone, kExchangeFailed, kMalformed, kExhausted };
    BlockRead ReadBlocks(ImageSource source, ImageBuffer& image);
    enum class BlockWrite { kDone, kExchangeFailed, kRefused };
    BlockWrite WriteBlocks(const ImageBuffer& image);
    bool StoreBackup(std::span<const uint8_t> bytes);

    InstrumentCommands& commands_;
    std::optional<std::filesystem::path> backupFolder_;
    std::string deviceName_;
};

}  // namespace qarn::link
