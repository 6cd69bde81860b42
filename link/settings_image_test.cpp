/*
 * Runs SettingsImage against a fake instrument behind a scripted exchange, with a real backup
 * folder on disk. The fixture sends unscripted commands to the fake; single tests replace the
 * responder or queue replies to bring in errors, lost replies and damage. Results are judged by
 * the settings handed out, by the commands recorded, by the fake's block counters and by the files
 * left in the folder. The last test drives the built-in calibration through the same objects,
 * since it ends in a write of the image.
 */
#include "link/settings_image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "link/backup_file.h"
#include "link/builtin_calibration.h"
#include "link/checksum.h"
#include "link/fake_settings_instrument.h"
#include "link/scripted_exchanger.h"
#include "tests/peers/fifo_trap.h"
#include "tests/peers/peer_process.h"

namespace qarn::link {

// Fields of the packed layouts are compared as values (unary +): the checks
// take references, which a packed field cannot give.

namespace {

// The values are chosen to show what a read tidies: a calibration type, a non-zero cleared field
// and an interval that is not a whole number of days.
SettingsRecord SampleRecord() {
    SettingsRecord record{};
    record.reserved1 = 2;
    record.reserved3 = 1;
    record.calibrationType = 3;
    record.addOn1ChannelMin = 100;
    record.autoCalibrationTime = 300;
    record.fwhmScale = 1.0f;
    record.clearedAfterRead = 0xDEADBEEF;
    record.addOnCalibrationInterval = 7 * kIntervalUnitsPerDay + 12345;
    record.fwhm1 = 45.5f;
    record.backgroundChannel[3] = 77;
    record.searchSensitivity = 2.5f;
    return record;
}

// The temperatures are left at 0, so the ones seen after a read must come from the program. The
// slope of one per band in "a" shows that bands are not mixed up.
TemperatureTable SampleTable() {
    TemperatureTable table{};
    for (int j = 0; j < kTemperatureBands; ++j) {
        table[j].temperature = 0;
        table[j].a = -5.0 + j;
        table[j].b = 3.0;
        table[j].dFwhm = 0.5;
    }
    return table;
}

class SettingsImageTest : public ::testing::Test {
  protected:
    // The process number in the folder name keeps test runs at the same time apart. Pauses do
    // nothing here, so the retries cost no time.
    SettingsImageTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("settings_image_test_" + std::to_string(::getpid()))),
          commands(link, state, [](int) {}),
          image(commands, folder, "KV7711#00000001") {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        link.responder = [this](std::string_view command) { return instrument.Answer(command); };
    }
    ~SettingsImageTest() override { std::filesystem::remove_all(folder); }

    // Puts a sealed image into the instrument's settings blocks.
    void LoadInstrument(SettingsRecord record, TemperatureTable table,
                        CalibrationRecord calibration) {
        // The parts came in by value, so sealing them does not change the test's own copies.
        const ImageBuffer built = BuildImage(&record, &table, calibration);
        std::memcpy(instrument.settings.data(), built.data(), instrument.settings.size());
    }

    std::filesystem::path BackupPath() const { return folder / "KV7711#00000001.bak"; }

    // The order matters: members are built in this order, and commands takes link and state, while
    // image takes commands and folder.
    std::filesystem::path folder;
    FakeSettingsInstrument instrument;
    ScriptedExchanger link;
    state::ProgramState state;
    InstrumentCommands commands;
    SettingsImage image;
};

TEST_F(SettingsImageTest, ReadsAGoodImageAndTidiesIt) {
    CalibrationRecord calibration{};
    calibration.energy1 = 600.0f;
    calibration.energy2 = 1400.0f;
    calibration.value = 9;
    LoadInstrument(SampleRecord(), SampleTable(), calibration);

    InstrumentSettings read;
    // Set to something other than 0, so that the reset by the read shows.
    read.calibrationType = 2;
    ASSERT_EQ(image.ReadImage(ImageSource::kSettings, read), ImageReadResult::kGood);
    EXPECT_EQ(instrument.reads, 14);
    EXPECT_EQ(link.calls[0].command, "SET_MODE=Read_Set blk=0000");
    EXPECT_EQ(link.calls[0].timeoutMs, 5000);
    EXPECT_EQ(+read.record.crc, 0);
    EXPECT_EQ(+read.record.calibrationType, 0);
    EXPECT_EQ(+read.record.clearedAfterRead, 0u);
    // The 12345 units beyond seven days are cut off by the integer division.
    EXPECT_EQ(+read.record.addOnCalibrationInterval, 7 * kIntervalUnitsPerDay);
    EXPECT_EQ(+read.record.fwhm1, 45.5f);
    EXPECT_EQ(+read.record.backgroundChannel[3], 77);
    EXPECT_EQ(read.calibrationType, 0);
    for (int j = 0; j < kTemperatureBands; ++j) {
        EXPECT_EQ(+read.table[j].temperature, 4 * j - 36);
        EXPECT_EQ(+read.table[j].a, -5.0 + j);
    }
    EXPECT_EQ(+read.calibration.energy1, 600.0f);
    EXPECT_EQ(+read.calibration.value, 9u);
}

// Only the factory blocks are filled, so reading the settings blocks by mistake would not give the
// sample values.
TEST_F(SettingsImageTest, FactoryBlocksComeFromTheirOwnCommand) {
    SettingsRecord record = SampleRecord();
    TemperatureTable table = SampleTable();
    CalibrationRecord calibration = DefaultCalibration();
    const ImageBuffer built = BuildImage(&record, &table, calibration);
    std::memcpy(instrument.factory.data(), built.data(), instrument.factory.size());

    InstrumentSettings read;
    ASSERT_EQ(image.ReadImage(ImageSource::kFactory, read), ImageReadResult::kGood);
    // The fourteenth exchange asks for block 13, which is 000D in hexadecimal.
    EXPECT_EQ(link.calls[13].command, "SET_MODE=Read_ROM blk=000D");
    EXPECT_EQ(+read.record.searchSensitivity, 2.5f);
}

TEST_F(SettingsImageTest, RepeatedBlockIsNotStoredAndCostsAnExchange) {
    LoadInstrument(SampleRecord(), SampleTable(), DefaultCalibration());
    instrument.repeatBlock = 5;
    InstrumentSettings read;
    ASSERT_EQ(image.ReadImage(ImageSource::kSettings, read), ImageReadResult::kGood);
    // 14 blocks and one repeat; the sixth and seventh commands both ask for block 5.
    EXPECT_EQ(link.calls.size(), 15u);
    EXPECT_EQ(link.calls[5].command, link.calls[6].command);
}

TEST_F(SettingsImageTest, TwentyExchangesWithoutFourteenBlocksIsATransportError) {
    InstrumentSettings read;
    // A mark that must survive, since a transport error leaves the settings alone.
    read.record.fwhm1 = 12.0f;
    int calls = 0;
    link.responder = [&](std::string_view command) -> std::optional<std::string> {
        // Every second reply is an error: 20 exchanges bring only 10 blocks.
        if (++calls % 2 == 0) {
            return std::string("read_set error crc");
        }
        return instrument.Answer(command);
    };
    EXPECT_EQ(image.ReadImage(ImageSource::kSettings, read), ImageReadResult::kTransportError);
    EXPECT_EQ(link.calls.size(), 20u);
    EXPECT_EQ(+read.record.fwhm1, 12.0f);  // untouched
}

// Each reply breaks the parser at another point: nothing at all, the wrong word, no "blk=", no
// space after the block number, and three values instead of 128.
TEST_F(SettingsImageTest, MalformedOrLostRepliesAreTransportErrors) {
    const std::optional<std::string> replies[] = {
        std::nullopt,
        std::string("read_rom blk=0000 1 2 crc"),
        std::string("read_set 0000 1 crc"),
        std::string("read_set blk=0000"),
        std::string("read_set blk=0000 1 2 3 crc"),  // too few words
    };
    for (const auto& reply : replies) {
        // Only one reply is queued. A second exchange would reach the fake instrument, so the
        // count of one call below proves that nothing was retried.
        link.replies.assign({reply});
        link.calls.clear();
        InstrumentSettings read;
        EXPECT_EQ(image.ReadImage(ImageSource::kSettings, read), ImageReadResult::kTransportError)
            << reply.value_or("(lost)");
        EXPECT_EQ(link.calls.size(), 1u);
    }
}

TEST_F(SettingsImageTest, DamagedRecordOrTableIsAChecksumError) {
    // One byte in the record, one inside the table, and the table's checksum byte itself.
    for (size_t damagedByte : {size_t{10}, kImageTableOffset + 100, kImageTableCrcOffset}) {
        LoadInstrument(SampleRecord(), SampleTable(), DefaultCalibration());
        // A single flipped bit is enough, since a CRC detects each one-bit error.
        instrument.settings[damagedByte] ^= 0x01;
        InstrumentSettings read;
        EXPECT_EQ(image.ReadImage(ImageSource::kSettings, read), ImageReadResult::kChecksumError)
            << damagedByte;
    }
}

TEST_F(SettingsImageTest, DamagedCalibrationRecordIsRepairedSilently) {
    CalibrationRecord calibration{};
    calibration.energy1 = 600.0f;
    LoadInstrument(SampleRecord(), SampleTable(), calibration);
    // Damages the calibration after it was sealed, while the record and table stay good, so the
    // read as a whole succeeds.
    instrument.settings[kImageCalibrationOffset + 5] ^= 0x40;

    InstrumentSettings read;
    ASSERT_EQ(image.ReadImage(ImageSource::kSettings, read), ImageReadResult::kGood);
    EXPECT_EQ(+read.calibration.energy1, 661.66f);
    EXPECT_EQ(+read.calibration.energy2, 1460.0f);
    EXPECT_EQ(+read.calibration.value, 0u);
    // Repeats the sealing rule by hand: the checksum is taken with its own byte at 0.
    CalibrationRecord unsealed = read.calibration;
    unsealed.crc = 0;
    EXPECT_EQ(+read.calibration.crc, Crc8Maxim(&unsealed, sizeof unsealed));  // sealed again
}

TEST_F(SettingsImageTest, WriteSendsFiftyTwoBlocksAndVerifiesThem) {
    SettingsRecord record = SampleRecord();
    TemperatureTable table = SampleTable();
    CalibrationRecord calibration = DefaultCalibration();
    ASSERT_TRUE(image.WriteImage(&record, &table, calibration));
    // 52 writes and 14 reads are exactly one pass, so the first read-back matched.
    EXPECT_EQ(instrument.writes, 52);
    EXPECT_EQ(instrument.reads, 14);
    EXPECT_NE(+record.crc, 0);  // the caller's record is sealed too

    // Words go high byte first: record bytes 6 and 7 hold 100 = 0x0064.
    const std::string& first = link.calls[0].command;
    EXPECT_EQ(first.substr(0, 28), "SET_MODE=Write_Set blk=0000 ");
    EXPECT_EQ(first.size(), 28u + 32 * 5);
    // The fourth word starts at character 28 + 3 * 5 = 43.
    EXPECT_EQ(first.substr(28 + 3 * 5, 5), "0064 ");
    EXPECT_EQ(link.calls[0].timeoutMs, 5000);
    // The last block is 51, which is 0033 in hexadecimal.
    EXPECT_EQ(link.calls[51].command.substr(0, 28), "SET_MODE=Write_Set blk=0033 ");

    InstrumentSettings read;
    ASSERT_EQ(image.ReadImage(ImageSource::kSettings, read), ImageReadResult::kGood);
    EXPECT_EQ(+read.record.fwhm1, 45.5f);

    // The backup holds the first 3193 bytes of the image sent.
    EXPECT_EQ(std::filesystem::file_size(BackupPath()), kImageWrittenBackupSize);
}

TEST_F(SettingsImageTest, WriteWhoseReadBackDiffersOnceIsRepeated) {
    SettingsRecord record = SampleRecord();
    CalibrationRecord calibration = DefaultCalibration();
    instrument.corruptAfterWrites = 52;  // the last block of the first pass
    ASSERT_TRUE(image.WriteImage(&record, nullptr, calibration));
    // Two full passes: 2 * 52 writes, and 2 * 14 reads on the next line. A mismatch sends the
    // whole image again, not just the damaged block.
    EXPECT_EQ(instrument.writes, 104);
    EXPECT_EQ(instrument.reads, 28);
}

TEST_F(SettingsImageTest, WriteThatNeverSticksFailsAfterFourPasses) {
    SettingsRecord record = SampleRecord();
    CalibrationRecord calibration = DefaultCalibration();
    link.responder = [this](std::string_view command) {
        auto reply = instrument.Answer(command);
        if (command.starts_with("SET_MODE=Write_Set")) {
            // Byte 200 belongs to write block 3 (bytes 192 to 255). Counting that block's own
            // write, 49 flips follow in each pass, an odd number, so the byte is wrong when it is
            // read back.
            instrument.settings[200] ^= 0x01;
        }
        return reply;
    };
    EXPECT_FALSE(image.WriteImage(&record, nullptr, calibration));
    EXPECT_EQ(instrument.writes, 4 * 52);
    EXPECT_EQ(instrument.reads, 4 * 14);
}

// A pass needs 52 exchanges out of 60, so eight error replies are the most it can absorb.
TEST_F(SettingsImageTest, WriteRetriesErrorRepliesWithinSixtyExchanges) {
    SettingsRecord record = SampleRecord();
    CalibrationRecord calibration = DefaultCalibration();
    int errors = 0;
    link.responder = [&](std::string_view command) -> std::optional<std::string> {
        if (command.starts_with("SET_MODE=Write_Set") && errors < 8) {
            ++errors;
            return std::string("write_set error crc");
        }
        return instrument.Answer(command);
    };
    EXPECT_TRUE(image.WriteImage(&record, nullptr, calibration));  // 52 + 8 = 60 exchanges

    errors = 0;
    link.calls.clear();
    link.responder = [&](std::string_view command) -> std::optional<std::string> {
        // With nine errors only 51 blocks get through before the limit.
        if (command.starts_with("SET_MODE=Write_Set") && errors < 9) {
            ++errors;
            return std::string("write_set error crc");
        }
        return instrument.Answer(command);
    };
    EXPECT_FALSE(image.WriteImage(&record, nullptr, calibration));
    // No call beyond the 60 writes: a pass that fails to write does not go on to the read-back.
    EXPECT_EQ(link.calls.size(), 60u);
}

// Contrasts the two failures: a lost reply clears the instrument mode, while an answer without
// "write_set" is a refusal and keeps it.
TEST_F(SettingsImageTest, LostWriteDropsTheInstrumentMode) {
    SettingsRecord record = SampleRecord();
    CalibrationRecord calibration = DefaultCalibration();
    state.instrumentMode = state::kModeSearch;
    link.responder = [](std::string_view) { return std::nullopt; };
    EXPECT_FALSE(image.WriteImage(&record, nullptr, calibration));
    EXPECT_EQ(state.instrumentMode, state::kModeNone);

    state.instrumentMode = state::kModeSearch;
    link.responder = [](std::string_view) { return std::string("crc"); };
    EXPECT_FALSE(image.WriteImage(&record, nullptr, calibration));  // refused
    EXPECT_EQ(state.instrumentMode, state::kModeSearch);
}

TEST_F(SettingsImageTest, BackupRoundTrip) {
    InstrumentSettings original;
    original.record = SampleRecord();
    original.table = SampleTable();
    original.calibration = DefaultCalibration();
    // Differs from the default's 0, so the check below can tell the stored calibration from a
    // replacement.
    original.calibration.value = 4;
    ASSERT_TRUE(image.WriteBackup(original));
    EXPECT_EQ(std::filesystem::file_size(BackupPath()), kImageBackupSize);
    // A backup is made from the program's copy alone, without a single command.
    EXPECT_TRUE(link.calls.empty());

    InstrumentSettings restored;
    ASSERT_TRUE(image.ReadBackup(restored));
    EXPECT_EQ(+restored.record.fwhm1, 45.5f);
    EXPECT_EQ(+restored.record.backgroundChannel[3], 77);
    EXPECT_EQ(+restored.table[4].a, -1.0);
    // Band 4 gives 4 * 4 - 36 = -20, although the file holds 0: a backup is tidied like a read
    // from the instrument.
    EXPECT_EQ(+restored.table[4].temperature, -20);
    EXPECT_EQ(+restored.calibration.value, 4u);

    // Only the temporary file's rename puts a backup in place: no stray files.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// Three cases in turn: no file, a file with a damaged table, and one too short to hold the parts.
// The mark in fwhm1 must outlast them all.
TEST_F(SettingsImageTest, DamagedOrMissingBackupIsRefused) {
    InstrumentSettings settings;
    settings.record.fwhm1 = 3.0f;
    EXPECT_FALSE(image.ReadBackup(settings));

    InstrumentSettings original;
    original.record = SampleRecord();
    original.calibration = DefaultCalibration();
    ASSERT_TRUE(image.WriteBackup(original));
    {
        std::fstream file(BackupPath(), std::ios::in | std::ios::out | std::ios::binary);
        // The table was stored as zeros, so 0x55 is sure to change it and break its checksum.
        file.seekp(static_cast<std::streamoff>(kImageTableOffset + 3));
        file.put('\x55');
    }
    EXPECT_FALSE(image.ReadBackup(settings));
    std::filesystem::resize_file(BackupPath(), 1000);
    EXPECT_FALSE(image.ReadBackup(settings));
    EXPECT_EQ(+settings.record.fwhm1, 3.0f);
}

TEST_F(SettingsImageTest, TemporaryFileOfAKilledBackupGoesWithTheNextBackup) {
    const auto left = folder / "KV7711#00000001.bak.Ab12Cd";  // what a kill left mid-write
    WriteFileBytes(left, std::string(1000, '\0'));
    // Set back two hours, so that the file looks like an old leftover and not one still being
    // written.
    std::filesystem::last_write_time(
        left, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    InstrumentSettings original;
    original.record = SampleRecord();
    original.calibration = DefaultCalibration();
    ASSERT_TRUE(image.WriteBackup(original));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(BackupPath()));
}

TEST_F(SettingsImageTest, BackupThatIsNoRegularFileIsTakenAsMissing) {
    InstrumentSettings settings;
    settings.record.fwhm1 = 3.0f;
    {
        // Opening a FIFO for reading normally waits for a writer, so a careless read would hang
        // here.
        FifoTrap fifo(BackupPath());
        EXPECT_FALSE(image.ReadBackup(settings));
        EXPECT_FALSE(fifo.Sprung()) << "the read waited on the FIFO";
    }
    EXPECT_EQ(+settings.record.fwhm1, 3.0f);
    // The next backup takes its place.
    InstrumentSettings original;
    original.record = SampleRecord();
    original.calibration = DefaultCalibration();
    ASSERT_TRUE(image.WriteBackup(original));
    EXPECT_TRUE(image.ReadBackup(settings));
}

TEST_F(SettingsImageTest, FailedBackupWriteKeepsTheLastGoodOne) {
    InstrumentSettings original;
    original.record = SampleRecord();
    original.calibration = DefaultCalibration();
    ASSERT_TRUE(image.WriteBackup(original));
    const auto before = ReadWholeFile(BackupPath(), kImageBufferSize);

    // Without write permission on the folder, no new file can be created or renamed into it.
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    original.record.fwhm1 = 99.0f;
    const bool written = image.WriteBackup(original);
    // Restored before the checks, because the fixture has to delete the folder afterwards.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // Root is not held back by permission bits, so the outcome is checked only for other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadWholeFile(BackupPath(), kImageBufferSize), before);
    }
}

// The device name becomes a file name, so a slash, a bare ".." or an empty name gives no path.
TEST_F(SettingsImageTest, DeviceNameCannotLeaveTheBackupFolder) {
    EXPECT_EQ(BackupFilePath("/b", "KV7711#1"), std::filesystem::path("/b/KV7711#1.bak"));
    EXPECT_FALSE(BackupFilePath("/b", "../KV7711#1"));
    EXPECT_FALSE(BackupFilePath("/b", ".."));
    EXPECT_FALSE(BackupFilePath("/b", ""));
}

TEST_F(SettingsImageTest, RestoreFactoryWritesTheFactoryImageAsSettings) {
    SettingsRecord record = SampleRecord();
    // A mark that is set only in the factory image; finding it in the settings blocks later proves
    // that the write took place.
    record.fwhm2 = 71.0f;
    TemperatureTable table = SampleTable();
    CalibrationRecord calibration = DefaultCalibration();
    const ImageBuffer built = BuildImage(&record, &table, calibration);
    std::memcpy(instrument.factory.data(), built.data(), instrument.factory.size());

    InstrumentSettings settings;
    ASSERT_TRUE(image.RestoreFactory(settings));
    EXPECT_EQ(+settings.record.fwhm2, 71.0f);
    InstrumentSettings read;
    ASSERT_EQ(image.ReadImage(ImageSource::kSettings, read), ImageReadResult::kGood);
    EXPECT_EQ(+read.record.fwhm2, 71.0f);

    // Breaks the record's checksum, so the restore stops before writing.
    instrument.factory[20] ^= 1;
    EXPECT_FALSE(image.RestoreFactory(settings));
    state.instrumentMode = state::kModeSearch;
    // With no replies the factory read fails on the link, which also clears the mode.
    link.responder = [](std::string_view) { return std::nullopt; };
    EXPECT_FALSE(image.RestoreFactory(settings));
    EXPECT_EQ(state.instrumentMode, state::kModeNone);
}

TEST_F(SettingsImageTest, BuiltInCalibrationRunsTwentyStepsThenWritesAndSearches) {
    InstrumentSettings settings;
    settings.record = SampleRecord();
    settings.table = SampleTable();
    settings.calibration = DefaultCalibration();
    settings.calibrationType = 3;
    state.instrumentMode = state::kModeBuiltInCalibration;
    BuiltInCalibration progress;
    // Steps 1 to 19 only continue and send nothing; the twentieth call, after the loop, does the
    // writing.
    for (int step = 1; step < kBuiltInCalibrationSteps; ++step) {
        ASSERT_EQ(BuiltInCalibrationStep(progress, settings, image, commands, 1000),
                  StepOutcome::kContinue);
        EXPECT_EQ(progress.step, step);
    }
    EXPECT_TRUE(link.calls.empty());
    // The outcome is a failure because no readings were supplied, yet the image is still written
    // and search is still started.
    EXPECT_EQ(BuiltInCalibrationStep(progress, settings, image, commands, 1000),
              StepOutcome::kFailed);
    EXPECT_EQ(progress.step, kBuiltInCalibrationSteps);
    EXPECT_EQ(settings.calibrationTime, 1000);
    EXPECT_EQ(instrument.writes, 52);
    EXPECT_EQ(link.calls.back().command, "info");  // brought into search

    // Every reading was missing: the table is as it was, the type is in the record.
    EXPECT_EQ(+settings.table[2].b, 3.0);
    InstrumentSettings read;
    ASSERT_EQ(image.ReadImage(ImageSource::kSettings, read), ImageReadResult::kGood);
    EXPECT_EQ(+read.record.backgroundChannel[3], kMissingBackgroundChannel);
    // Looks at the instrument's raw byte, because a read sets the record's calibration type to 0
    // in the program's copy.
    EXPECT_EQ(instrument.settings[4], 3);

    // In another instrument mode the step has nothing to do.
    state.instrumentMode = state::kModeSearch;
    EXPECT_EQ(BuiltInCalibrationStep(progress, settings, image, commands, 1000),
              StepOutcome::kIdle);
}

}  // namespace

}  // namespace qarn::link
