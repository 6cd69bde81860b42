/*
 * Moves the settings image between the instrument, the program's copy and a backup file. A read
 * collects 14 blocks into a buffer, checks the parts' checksums in DecodeImage and tidies the
 * result in FinishRead. A write goes the other way: BuildImage seals the parts, a backup is
 * stored, the blocks are sent, and the image is read back and compared. The exchanges go through
 * the shared InstrumentCommands, whose state loses its instrument mode when a write or a factory
 * restore fails on the link.
 */
#include "link/settings_image.h"

#include <cstdio>
#include <cstring>

#include "link/backup_file.h"
#include "link/checksum.h"
#include "link/reply_fields.h"
#include "state/atomic_file.h"

namespace qarn::link {

namespace {

// 14 blocks of 128 two-byte words make 3584 bytes. The 20 exchanges leave six to spare for error
// replies and repeated blocks.
constexpr int kReadBlocks = 14;
constexpr int kReadBlockWords = 128;
constexpr int kMaxReadExchanges = 20;
// 52 blocks of 32 words make 3328 bytes, less than a read returns. The limit of 60 exchanges holds
// for one pass, so each pass has eight to spare.
constexpr int kWriteBlocks = 52;
constexpr int kWriteBlockWords = 32;
constexpr int kMaxWriteExchanges = 60;
constexpr int kWritePasses = 4;
constexpr int kFileAttempts = 3;
constexpr int kFileRetryPauseMs = 100;

// Copies the bytes out because a part may start at an offset that does not suit its type's
// alignment. There is no bounds check: the caller makes sure that the part lies inside the image.
template <typename T>
T CopyFrom(std::span<const uint8_t> image, size_t offset) {
    T value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

template <typename T>
void CopyTo(ImageBuffer& image, size_t offset, const T& value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
}

// Takes the record by value, so clearing the checksum byte does not touch the caller's copy. The
// byte counts as 0, which gives the same result for a sealed and an unsealed record.
uint8_t RecordCrc(SettingsRecord record) {
    record.crc = 0;
    return Crc8Maxim(&record, sizeof record);
}

uint8_t CalibrationCrc(CalibrationRecord calibration) {
    calibration.crc = 0;
    return Crc8Maxim(&calibration, sizeof calibration);
}

// What every read (instrument or backup) leaves behind in the program's copy.
void FinishRead(const DecodedImage& decoded, InstrumentSettings& settings) {
    settings.record = decoded.record;
    settings.table = decoded.table;
    for (int band = 0; band < kTemperatureBands; ++band) {
        // The stored temperature is replaced by the band's fixed one: band 0 gets -36, band 4 gets
        // -20.
        settings.table[band].temperature = static_cast<int8_t>(4 * band - 36);
    }
    // Callers have already refused a damaged record or table, so only the calibration can still be
    // bad here.
    settings.calibration = decoded.calibrationGood ? decoded.calibration : DefaultCalibration();
    settings.calibrationType = 0;
    settings.record.calibrationType = 0;
    settings.record.clearedAfterRead = 0;
    // The program keeps whole days of the add-on calibration interval.
    settings.record.addOnCalibrationInterval =
        settings.record.addOnCalibrationInterval / kIntervalUnitsPerDay * kIntervalUnitsPerDay;
}

// One "read_set"/"read_rom" reply: the block number and its 128 words.
enum class BlockReply { kStored, kOtherBlock, kMalformed };

// Looks for the expected word, then the block number after it, then 128 values, each ended by a
// space. The values gather in a local buffer and reach the image only when complete, so a
// malformed reply leaves the image as it was.
BlockReply ParseReadReply(std::string_view payload, std::string_view word, int block,
                          ImageBuffer& image) {
    const size_t wordAt = payload.find(word);
    if (wordAt == std::string_view::npos) {
        return BlockReply::kMalformed;
    }
    const size_t numberAt = payload.find("blk=", wordAt);
    if (numberAt == std::string_view::npos) {
        return BlockReply::kMalformed;
    }
    std::string_view rest = payload.substr(numberAt + 4);
    size_t space = rest.find(' ');
    if (space == std::string_view::npos) {
        return BlockReply::kMalformed;
    }
    const auto number = ParseHexValue(rest.substr(0, space));
    if (!number) {
        return BlockReply::kMalformed;
    }
    // Compared before the values are read, so a reply for another block costs an exchange but does
    // not end the read.
    if (*number != static_cast<uint32_t>(block)) {
        return BlockReply::kOtherBlock;
    }
    uint8_t words[2 * kReadBlockWords];
    for (int i = 0; i < kReadBlockWords; ++i) {
        // Drops the item just read together with its space: "0000 1a2b 3c4d crc" becomes "1a2b
        // 3c4d crc".
        rest.remove_prefix(space + 1);
        space = rest.find(' ');
        // The closing "crc" has no space after it, so a reply with too few values ends up here.
        if (space == std::string_view::npos) {
            return BlockReply::kMalformed;
        }
        const auto value = ParseHexValue(rest.substr(0, space));
        if (!value) {
            return BlockReply::kMalformed;
        }
        // The low byte goes first: the value 0064 is stored as the bytes 64 00.
        words[2 * i] = static_cast<uint8_t>(*value);
        words[2 * i + 1] = static_cast<uint8_t>(*value >> 8);
    }
    // Block 5, for example, starts at byte 5 * 256 = 1280.
    std::memcpy(image.data() + sizeof words * block, words, sizeof words);
    return BlockReply::kStored;
}

// The command is 28 characters of head and 32 * 5 of data, 188 in all, which fits the 200-byte
// buffer with its closing zero.
std::string WriteCommand(const ImageBuffer& image, int block) {
    char text[40 + kWriteBlockWords * 5];
    int length = std::snprintf(text, sizeof text, "SET_MODE=Write_Set blk=%04X ", block);
    const uint8_t* bytes = image.data() + block * kWriteBlockWords * 2;
    for (int k = 0; k < kWriteBlockWords; ++k) {
        // Swaps the bytes back to high byte first, the reverse of ParseReadReply: 64 00 is sent as
        // "0064 ".
        length += std::snprintf(text + length, sizeof text - length, "%02X%02X ", bytes[2 * k + 1],
                                bytes[2 * k]);
    }
    return std::string(text, static_cast<size_t>(length));
}

}  // namespace

DecodedImage DecodeImage(std::span<const uint8_t> image) {
    DecodedImage decoded;
    if (image.size() < kImageBackupSize) {
        return decoded;  // too short to hold the parts: every check fails
    }
    decoded.record = CopyFrom<SettingsRecord>(image, kImageRecordOffset);
    // Must come before the next line, which clears the stored checksum that is compared here.
    decoded.recordGood = RecordCrc(decoded.record) == decoded.record.crc;
    decoded.record.crc = 0;
    decoded.table = CopyFrom<TemperatureTable>(image, kImageTableOffset);
    // The table has no checksum field of its own; the byte sits at a separate offset in the image.
    decoded.tableGood =
        Crc8Maxim(decoded.table.data(), sizeof decoded.table) == image[kImageTableCrcOffset];
    decoded.calibration = CopyFrom<CalibrationRecord>(image, kImageCalibrationOffset);
    decoded.calibrationGood = CalibrationCrc(decoded.calibration) == decoded.calibration.crc;
    return decoded;
}

// Sealing twice gives the same byte, since the old checksum counts as 0.
void SealRecord(SettingsRecord& record) {
    record.crc = RecordCrc(record);
}

void SealCalibration(CalibrationRecord& calibration) {
    calibration.crc = CalibrationCrc(calibration);
}

CalibrationRecord DefaultCalibration() {
    CalibrationRecord calibration{};
    calibration.energy1 = 661.66f;
    calibration.energy2 = 1460.0f;
    calibration.value = 0;
    // Comes last because the checksum covers the fields set above.
    SealCalibration(calibration);
    return calibration;
}

// A null record or table leaves its area zero. Such an area still passes its check on reading,
// because the CRC-8/MAXIM of zero bytes is 0. The record and calibration are not const because
// sealing changes the caller's copies.
ImageBuffer BuildImage(SettingsRecord* record, const TemperatureTable* table,
                       CalibrationRecord& calibration) {
    ImageBuffer image{};
    if (record) {
        SealRecord(*record);
        CopyTo(image, kImageRecordOffset, *record);
    }
    if (table) {
        CopyTo(image, kImageTableOffset, *table);
        image[kImageTableCrcOffset] = Crc8Maxim(table->data(), sizeof *table);
    }
    SealCalibration(calibration);
    CopyTo(image, kImageCalibrationOffset, calibration);
    return image;
}

std::optional<std::filesystem::path> BackupFilePath(const std::filesystem::path& folder,
                                                    const std::string& deviceName) {
    // The explicit length of 2 keeps the zero byte in the search set; as a plain C string the set
    // would end after the slash.
    if (deviceName.empty() || deviceName == "." || deviceName == ".." ||
        deviceName.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        return std::nullopt;
    }
    return folder / (deviceName + ".bak");
}

bool ReadImageFile(const std::filesystem::path& path, InstrumentSettings& settings,
                   const PauseFunction& pause) {
    std::optional<std::vector<uint8_t>> bytes;
    for (int attempt = 0; attempt < kFileAttempts && !bytes; ++attempt) {
        if (attempt > 0) {
            pause(kFileRetryPauseMs);
        }
        bytes = ReadWholeFile(path, kImageBufferSize);
    }
    // A longer file is accepted, since WriteImage stores more bytes than WriteBackup.
    if (!bytes || bytes->size() < kImageBackupSize) {
        return false;
    }
    const DecodedImage decoded = DecodeImage(*bytes);
    // Settings are not touched before this check, so a refused file leaves them as they were.
    if (!decoded.recordGood || !decoded.tableGood) {
        return false;
    }
    FinishRead(decoded, settings);
    return true;
}

// Keeps a reference to the commands object, which must outlive this one.
SettingsImage::SettingsImage(InstrumentCommands& commands,
                             std::optional<std::filesystem::path> backupFolder,
                             std::string deviceName)
    : commands_(commands),
      backupFolder_(std::move(backupFolder)),
      deviceName_(std::move(deviceName)) {}

// Asks for the blocks in order and moves on only when one is stored. An error reply or another
// block's reply makes the loop ask for the same block again.
SettingsImage::BlockRead SettingsImage::ReadBlocks(ImageSource source, ImageBuffer& image) {
    const bool factory = source == ImageSource::kFactory;
    const char* format = factory ? "SET_MODE=Read_ROM blk=%04X" : "SET_MODE=Read_Set blk=%04X";
    const std::string_view word = factory ? "read_rom" : "read_set";
    int block = 0;
    for (int exchanges = 0; exchanges < kMaxReadExchanges && block < kReadBlocks; ++exchanges) {
        char command[40];
        std::snprintf(command, sizeof command, format, block);
        const auto payload = commands_.Send(command, kBlockTimeoutMs, "", false);
        if (!payload) {
            return BlockRead::kExchangeFailed;
        }
        // Tested before parsing, which would take an error reply for a malformed one and end the
        // read.
        if (payload->find("error") != std::string::npos) {
            continue;
        }
        switch (ParseReadReply(*payload, word, block, image)) {
            case BlockReply::kStored:
                ++block;
                break;
            case BlockReply::kOtherBlock:
                break;  // a repeated block is not stored; it costs one exchange
            case BlockReply::kMalformed:
                return BlockRead::kMalformed;
        }
    }
    // Tells a complete image from a used-up budget: seven wasted exchanges leave only 13 blocks.
    return block == kReadBlocks ? BlockRead::kDone : BlockRead::kExhausted;
}

// Checks no checksums, and a partly read image is dropped.
std::optional<ImageBuffer> SettingsImage::ReadRawImage(ImageSource source) {
    ImageBuffer image{};
    if (ReadBlocks(source, image) != BlockRead::kDone) {
        return std::nullopt;
    }
    return image;
}

ImageReadResult SettingsImage::ReadImage(ImageSource source, InstrumentSettings& settings) {
    const auto image = ReadRawImage(source);
    if (!image) {
        return ImageReadResult::kTransportError;
    }
    const DecodedImage decoded = DecodeImage(*image);
    if (!decoded.recordGood || !decoded.tableGood) {
        // The parts go out without the tidying of FinishRead, and the calibration is not handed
        // out.
        settings.record = decoded.record;
        settings.table = decoded.table;
        return ImageReadResult::kChecksumError;
    }
    FinishRead(decoded, settings);
    return ImageReadResult::kGood;
}

// The reply's block number is not looked at; a block that went astray shows up in the read-back of
// WriteImage.
SettingsImage::BlockWrite SettingsImage::WriteBlocks(const ImageBuffer& image) {
    int block = 0;
    for (int exchanges = 0; exchanges < kMaxWriteExchanges && block < kWriteBlocks; ++exchanges) {
        const auto payload = commands_.Send(WriteCommand(image, block), kBlockTimeoutMs, "", false);
        if (!payload) {
            return BlockWrite::kExchangeFailed;
        }
        // Comes before the test for "write_set", because an error reply can contain that word too.
        if (payload->find("error") != std::string::npos) {
            continue;
        }
        if (payload->find("write_set") == std::string::npos) {
            return BlockWrite::kRefused;
        }
        ++block;
    }
    return block == kWriteBlocks ? BlockWrite::kDone : BlockWrite::kRefused;
}

bool SettingsImage::WriteImage(SettingsRecord* record, const TemperatureTable* table,
                               CalibrationRecord& calibration) {
    // Seals the caller's record and calibration before anything is sent, so they stay sealed even
    // if the write fails.
    const ImageBuffer image = BuildImage(record, table, calibration);
    StoreBackup(
        std::span(image).first(kImageWrittenBackupSize));  // failure does not stop the write

    state::ProgramState& state = commands_.State();
    for (int pass = 0; pass < kWritePasses; ++pass) {
        switch (WriteBlocks(image)) {
            case BlockWrite::kDone:
                break;
            case BlockWrite::kExchangeFailed:
                // Only a failed exchange drops the mode; a refusal means the instrument did
                // answer, so the mode stays.
                state.instrumentMode = state::kModeNone;
                return false;
            case BlockWrite::kRefused:
                return false;
        }
        ImageBuffer readBack{};
        switch (ReadBlocks(ImageSource::kSettings, readBack)) {
            case BlockRead::kDone:
                break;
            case BlockRead::kExchangeFailed:
                state.instrumentMode = state::kModeNone;
                return false;
            case BlockRead::kMalformed:
            case BlockRead::kExhausted:
                return false;
        }
        // Compares only the part that counts as written, since the read returns more bytes than
        // were sent. A mismatch starts a new pass with block 0.
        if (std::memcmp(readBack.data(), image.data(), kImageWriteSize) == 0) {
            return true;
        }
    }
    return false;
}

bool SettingsImage::StoreBackup(std::span<const uint8_t> bytes) {
    if (!backupFolder_) {
        return false;
    }
    const auto path = BackupFilePath(*backupFolder_, deviceName_);
    if (!path) {
        return false;
    }
    for (int attempt = 0; attempt < kFileAttempts; ++attempt) {
        if (attempt > 0) {
            commands_.Wait(kFileRetryPauseMs);
        }
        // The writer takes text, so the length is passed explicitly to keep zero bytes in the
        // image.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (state::WriteFileAtomically(*path, text, 0644, nullptr)) {
            return true;
        }
    }
    return false;
}

// Sends nothing to the instrument, but seals the record and calibration in the caller's settings.
bool SettingsImage::WriteBackup(InstrumentSettings& settings) {
    const ImageBuffer image = BuildImage(&settings.record, &settings.table, settings.calibration);
    return StoreBackup(std::span(image).first(kImageBackupSize));
}

bool SettingsImage::ReadBackup(InstrumentSettings& settings) {
    if (!backupFolder_) {
        return false;
    }
    const auto path = BackupFilePath(*backupFolder_, deviceName_);
    return path && ReadImageFile(*path, settings, [this](int ms) { commands_.Wait(ms); });
}

ImageReadResult SettingsImage::RestoreFactoryImage(InstrumentSettings& settings) {
    // Works on a copy, because ReadImage hands out a damaged record and table too. The caller's
    // settings change only after the write has been verified.
    InstrumentSettings factory = settings;
    switch (ReadImage(ImageSource::kFactory, factory)) {
        case ImageReadResult::kGood:
            break;
        case ImageReadResult::kTransportError:
            commands_.State().instrumentMode = state::kModeNone;
            return ImageReadResult::kTransportError;
        case ImageReadResult::kChecksumError:
            return ImageReadResult::kChecksumError;
    }
    // What is written is the tidied factory image, with fixed band temperatures and cleared
    // fields, not a byte-for-byte copy. A refused write is reported as a transport error as well.
    if (!WriteImage(&factory.record, &factory.table, factory.calibration)) {
        commands_.State().instrumentMode = state::kModeNone;
        return ImageReadResult::kTransportError;
    }
    settings = factory;
    return ImageReadResult::kGood;
}

bool SettingsImage::RestoreFactory(InstrumentSettings& settings) {
    return RestoreFactoryImage(settings) == ImageReadResult::kGood;
}

}  // namespace qarn::link
