// The settings image through the block commands against kv-emulator: reads
// with good checksums, writes that read back equal, the backup file, the
// factory restore, and a write that outlives an emulator restart.

#include <gtest/gtest.h>

#include <cstring>

#include "link/settings_image.h"
#include "tests/instrument/emulator_session.h"

namespace qarn::test {

namespace {

// Compares raw object bytes, so it is stricter than a field by field ==: 0.0f and -0.0f count as
// different. The assertion stops a comparison of two layouts of unequal size at compile time.
bool SameBytes(const auto& a, const auto& b) {
    static_assert(sizeof a == sizeof b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The record's crc field takes part in the comparison like any other byte, so both sides must hold
// the same crc, in these tests 0, before the call.
bool SameSettings(const link::InstrumentSettings& a, const link::InstrumentSettings& b) {
    return SameBytes(a.record, b.record) && SameBytes(a.table, b.table) &&
           SameBytes(a.calibration, b.calibration);
}

// A change in each part the image carries.
void Modify(link::InstrumentSettings& settings) {
    settings.record.searchSensitivity = 2.5f;
    settings.record.backgroundChannel[7] = 123;
    settings.record.addOnCalibrationInterval = 7 * link::kIntervalUnitsPerDay;
    // Scaled rather than set, so the new slope depends on the old one: 3.0 would become 3.03, and
    // a second call would change it again. Entries 9 and 19 are the bands for 4 * 9 - 36 = 0 and 4
    // * 19 - 36 = 40 degrees.
    settings.table[9].b *= 1.01;
    settings.table[19].dFwhm = 0.25;
    settings.calibration.energy1 = 662.0f;
}

// Gives each test its own folders, emulator process and session. Members are built from top to
// bottom and destroyed in reverse, so the image goes before the session it uses, and the emulator
// ends while its state folder still exists.
class SettingsImageOnEmulator : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> options = {}) {
        // Added after the caller's options. The fixed seed is the same for every test that starts
        // here.
        options.insert(options.end(), {"--speed", "10", "--seed", "2"});
        ASSERT_TRUE(emulator.Start(options));
        ASSERT_TRUE(session.Open(emulator.Terminal()));
    }

    ScratchFolder folder;
    ScratchFolder state;  // before the emulator, which writes its state as it ends
    EmulatorProcess emulator;
    LinkSession session{state::kKindGammaNeutron};
    // Takes the session's commands and the folder's path when it is built, so both members must
    // stay declared above it.
    link::SettingsImage image{session.commands, folder.Path(), kEmulatorName};
};

TEST_F(SettingsImageOnEmulator, ReadsBothSourcesWithGoodChecksums) {
    Start();
    for (link::ImageSource source : {link::ImageSource::kSettings, link::ImageSource::kFactory}) {
        const auto raw = image.ReadRawImage(source);
        ASSERT_TRUE(raw);
        // Decoding the raw image gives a checksum verdict for each of the three parts, where
        // ReadImage below gives a single result for the whole.
        const link::DecodedImage decoded = link::DecodeImage(*raw);
        EXPECT_TRUE(decoded.recordGood);
        EXPECT_TRUE(decoded.tableGood);
        EXPECT_TRUE(decoded.calibrationGood);

        link::InstrumentSettings settings;
        ASSERT_EQ(image.ReadImage(source, settings), link::ImageReadResult::kGood);
        // A real crystal's calibration: about 3 keV a channel, rising with the cold.
        // (Fields of the packed layouts are copied out before gtest takes them by reference.)
        for (int band = 0; band < link::kTemperatureBands; ++band) {
            const link::TableEntry entry = settings.table[band];
            const double slope = entry.b;
            // The bands are 4 degrees apart from -36: band 0 is -36, band 9 is 0.
            EXPECT_EQ(entry.temperature, 4 * band - 36);
            EXPECT_GT(slope, 0.5);
            EXPECT_LT(slope, 10.0);
        }
        const float energy1 = settings.calibration.energy1;
        const float energy2 = settings.calibration.energy2;
        EXPECT_FLOAT_EQ(energy1, 661.66f);
        EXPECT_FLOAT_EQ(energy2, 1460.0f);
        const uint64_t interval = settings.record.addOnCalibrationInterval;
        const float fwhm1 = settings.record.fwhm1;
        const float lineEnergy1 = settings.record.energy1;
        // The interval must be a whole number of days, as is the seven days that Modify sets.
        EXPECT_EQ(interval % link::kIntervalUnitsPerDay, 0u);
        EXPECT_GT(fwhm1, 0.0f);
        EXPECT_FLOAT_EQ(lineEnergy1, 661.66f);
    }
}

TEST_F(SettingsImageOnEmulator, WriteReadsBackEqualAndRestoreFactoryUndoesIt) {
    Start();
    link::InstrumentSettings factory;
    ASSERT_EQ(image.ReadImage(link::ImageSource::kFactory, factory), link::ImageReadResult::kGood);

    // Modify works on a copy, so factory stays as the reference for both comparisons further down.
    link::InstrumentSettings written = factory;
    Modify(written);
    ASSERT_TRUE(image.WriteImage(&written.record, &written.table, written.calibration));
    link::InstrumentSettings read;
    ASSERT_EQ(image.ReadImage(link::ImageSource::kSettings, read), link::ImageReadResult::kGood);
    written.record.crc = 0;  // reads leave it 0
    EXPECT_TRUE(SameSettings(read, written));
    // The factory copy is not what was written.
    link::InstrumentSettings rom;
    ASSERT_EQ(image.ReadImage(link::ImageSource::kFactory, rom), link::ImageReadResult::kGood);
    EXPECT_TRUE(SameSettings(rom, factory));

    link::InstrumentSettings restored;
    ASSERT_TRUE(image.RestoreFactory(restored));
    // The restore is judged by a new read of the settings from the instrument, not by the
    // structure RestoreFactory filled in.
    ASSERT_EQ(image.ReadImage(link::ImageSource::kSettings, read), link::ImageReadResult::kGood);
    EXPECT_TRUE(SameSettings(read, factory));
}

TEST_F(SettingsImageOnEmulator, BackupRoundTrip) {
    Start();
    link::InstrumentSettings settings;
    ASSERT_EQ(image.ReadImage(link::ImageSource::kSettings, settings),
              link::ImageReadResult::kGood);
    // Changed only in memory and never written to the instrument, so a backup that took its
    // content from the instrument would fail the comparison at the end.
    Modify(settings);
    ASSERT_TRUE(image.WriteBackup(settings));
    EXPECT_GE(std::filesystem::file_size(folder / (kEmulatorName + ".bak")),
              link::kImageBackupSize);
    link::InstrumentSettings back;
    ASSERT_TRUE(image.ReadBackup(back));
    // The round trip is about the settings themselves, so the crc is levelled on both sides before
    // the bytes are compared.
    settings.record.crc = 0;
    back.record.crc = 0;
    EXPECT_TRUE(SameSettings(back, settings));
}

TEST_F(SettingsImageOnEmulator, WrittenImagePersistsAcrossARestart) {
    Start({"--state", state.Path().string()});
    link::InstrumentSettings written;
    ASSERT_EQ(image.ReadImage(link::ImageSource::kSettings, written), link::ImageReadResult::kGood);
    Modify(written);
    ASSERT_TRUE(image.WriteImage(&written.record, &written.table, written.calibration));
    // The emulator writes its state as it ends, so it must be stopped before the second start can
    // find the image in the state folder.
    emulator.Stop();

    ASSERT_TRUE(emulator.Start({"--state", state.Path().string(), "--speed", "10"}));
    // The new process has its own terminal, so the session is opened again. The image object keeps
    // working, as it was built on this session's commands.
    ASSERT_TRUE(session.Open(emulator.Terminal()));
    link::InstrumentSettings read;
    ASSERT_EQ(image.ReadImage(link::ImageSource::kSettings, read), link::ImageReadResult::kGood);
    written.record.crc = 0;
    EXPECT_TRUE(SameSettings(read, written));
}

}  // namespace

}  // namespace qarn::test
