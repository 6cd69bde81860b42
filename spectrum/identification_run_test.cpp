/*
 * Tests the background substitution on small made-up spectra and whole runs on the real library.
 * The fixture fills the program's state from an emulated Cs-137 spectrum; the tests change single
 * settings, make a request from them and look at the report and at the counts the run leaves in
 * the request. Because a run changes these counts in place, a test that runs twice makes a new
 * request for the second run.
 */
#include "spectrum/identification_run.h"

#include <gtest/gtest.h>

#include <numeric>

#include "spectrum/identification_test_support.h"
#include "tools/isoscan/emulated_spectrum.h"

namespace qarn::spectrum {
namespace {

// Zero below channel 150 and 9 from there up, before the given channels are set. The 9 shows how
// far a fill went: an overwritten channel 150 no longer holds it.
std::vector<uint32_t> Counts(std::initializer_list<std::pair<size_t, uint32_t>> set) {
    std::vector<uint32_t> counts(512, 0);
    for (size_t c = 150; c < 512; ++c)
        counts[c] = 9;
    for (auto [channel, count] : set)
        counts[channel] = count;
    return counts;
}

TEST(BackgroundSubstitution, BelowTheCutOff) {
    struct Case {
        const char* what;
        uint16_t entry;
        std::vector<uint32_t> counts;
        size_t filledTo;  // channels 0 to filledTo hold fill afterwards
        uint32_t fill;
    };
    // In the first case the search starts at 40, passes 0, 1 and 0 and stops at the 5 in channel
    // 43, so channels 0 to 43 become 5. In the third it finds nothing up to 150: channel 149 gives
    // its 1, and channel 150 loses its 9.
    const Case cases[] = {
        {"channels 40 to 43 hold 0, 1, 0, 5", 40, Counts({{40, 0}, {41, 1}, {42, 0}, {43, 5}}), 43,
         5},
        {"the entry's own channel holds enough", 60, Counts({{60, 7}, {61, 3}}), 60, 7},
        {"no channel of 2 counts below 150: channel 149 gives its count", 100, Counts({{149, 1}}),
         150, 1},
        {"an entry of 150: its own channel's count", 150, Counts({{150, 4}}), 150, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> counts = c.counts;
        SubstituteBackground(counts, c.entry);
        for (size_t i = 0; i <= c.filledTo; ++i)
            ASSERT_EQ(counts[i], c.fill) << c.what << ", channel " << i;
        // Above the fill nothing may change, so these are compared with the case's untouched
        // counts.
        for (size_t i = c.filledTo + 1; i < counts.size(); ++i)
            ASSERT_EQ(counts[i], c.counts[i]) << c.what << ", channel " << i;
    }
}

TEST(BackgroundSubstitution, RemovedAfterTheRunBelowTheEntry) {
    std::vector<uint32_t> counts = Counts({{40, 0}, {41, 1}, {42, 0}, {43, 5}});
    SubstituteBackground(counts, 40);
    RemoveBackgroundSubstitution(counts, 40);
    for (size_t i = 0; i < 40; ++i)
        ASSERT_EQ(counts[i], 0u) << i;
    // These held 0, 1, 0 and 5 before. The removal does not bring the old counts back; it only
    // empties the channels below the entry.
    for (size_t i = 40; i <= 43; ++i)
        ASSERT_EQ(counts[i], 5u) << i;
}

TEST(BackgroundSubstitution, AnUnsetEntryChangesNothing) {
    // 151 is the first value beyond the limit. Channel 10 holds a 3, so either a fill or a removal
    // would show.
    for (uint16_t entry : {uint16_t{151}, link::kMissingBackgroundChannel}) {
        std::vector<uint32_t> counts = Counts({{10, 3}});
        const std::vector<uint32_t> before = counts;
        SubstituteBackground(counts, entry);
        RemoveBackgroundSubstitution(counts, entry);
        EXPECT_EQ(counts, before) << entry;
    }
    // Shorter than 150 channels: the search runs off the end after channel 2, whose 0 is then the
    // fill for all three.
    std::vector<uint32_t> shortSpectrum = {0, 1, 0};
    SubstituteBackground(shortSpectrum, 1);
    EXPECT_EQ(shortSpectrum, (std::vector<uint32_t>{0, 0, 0}));
}

// The members depend on their order: setup is opened from the files that data provides, so data
// has to come first.
struct IdentificationRunTest : testing::Test {
    FactoryDataFolder data;
    IdentificationLibrary library;
    SetupFile setup{data.Files().identifySetup, nullptr, [](int) {}};
    // Filled with 'x' so that a run which did not clear the buffer or end its text would show.
    std::vector<char16_t> report = std::vector<char16_t>(kReportBufferSize, u'x');
    SpectrumState spectrum;
    link::InstrumentSettings instrument;
    state::ProgramState program;

    void SetUp() override {
        const isoscan_tool::EmulatedSpectrum cesium =
            isoscan_tool::Emulate({{{"Cs-137", 1.0}}, 0.1, 120.0, 20.0, 7});
        std::copy(cesium.counts.begin(), cesium.counts.end(), spectrum.record.channels.begin());
        spectrum.record.accumulationTime = 120;
        spectrum.record.temperature = 20;
        // E = A + B * channel through the two reference points of the record.
        const auto& c = cesium.calibration;
        // With 660 keV at channel 110 and 60 keV at channel 10, for example, b is 600 / 100 = 6
        // and a is 660 - 6 * 110 = 0.
        spectrum.calibration.b = (c.energy1 - c.energy2) / (c.channel1 - c.channel2);
        spectrum.calibration.a = c.energy1 - spectrum.calibration.b * c.channel1;
        program.settings.library = u"Roziz.lib";
        program.settings.removeBackgroundSubstitution = 1;
        // Any mode but that of a stored spectrum permits the substitution, which then depends on
        // addBackground alone.
        program.instrumentMode = state::kModeSpectrumHeld;
    }
};

TEST_F(IdentificationRunTest, TheRequestCopiesWhatTheProgramHolds) {
    instrument.record.addBackground = 1;
    // Set through the same band function the request uses, so the test does not depend on where
    // the bands begin.
    instrument.record.backgroundChannel[TemperatureBand(20)] = 33;
    spectrum.record.fwhm1 = 46.0;
    spectrum.record.fwhm2 = 81.0;
    IdentificationRequest request =
        MakeIdentificationRequest(spectrum, instrument, program, data.Files());
    EXPECT_EQ(request.counts.size(), 512u);
    EXPECT_EQ(request.accumulationTime, 120);
    EXPECT_EQ(request.fwhm1, 46.0);
    EXPECT_EQ(request.substitutionChannel, 33);
    EXPECT_TRUE(request.removeSubstitution);
    EXPECT_EQ(request.calibration.kind, 2);
    EXPECT_EQ(request.files.nuclideLibrary, data.Files().libraryFolder / "Roziz.lib");
    // A stored spectrum is not substituted.
    program.instrumentMode = state::kModeStoredSpectrum;
    EXPECT_FALSE(
        MakeIdentificationRequest(spectrum, instrument, program, data.Files()).substitutionChannel);
}

// The plain run: the text starts at the calibration line, names the source, stays below the
// capacity the library was told, and the library is unloaded afterwards.
TEST_F(IdentificationRunTest, ARunLeavesTheReportFromItsCalibrationLine) {
    IdentificationRequest request =
        MakeIdentificationRequest(spectrum, instrument, program, data.Files());
    ASSERT_EQ(RunIdentification(library, setup, request, report), 0);
    const std::u16string text(report.data());
    EXPECT_TRUE(text.starts_with(u"E=")) << QString::fromStdU16String(text).toStdString();
    EXPECT_NE(text.find(u"Cs137"), std::u16string::npos);
    EXPECT_LT(text.size(), size_t(kReportCapacity));
    EXPECT_FALSE(library.Loaded()) << "freed at the end of the run";
}

TEST_F(IdentificationRunTest, TheSubstitutionReachesTheRunAndIsRemovedAfterIt) {
    instrument.record.addBackground = 1;
    program.instrumentMode = state::kModeSpectrum;
    instrument.record.backgroundChannel[TemperatureBand(20)] = 20;
    IdentificationRequest request =
        MakeIdentificationRequest(spectrum, instrument, program, data.Files());
    // Worked out before the run on a copy: channels 0 to 19 end up empty, and those from 20 to the
    // end of the fill keep it. Equality also shows that the library itself leaves the counts
    // alone.
    std::vector<uint32_t> expected = request.counts;
    SubstituteBackground(expected, 20);
    RemoveBackgroundSubstitution(expected, 20);
    ASSERT_EQ(RunIdentification(library, setup, request, report), 0);
    EXPECT_EQ(request.counts, expected);
    // Without removal the substituted channels stay.
    program.settings.removeBackgroundSubstitution = 0;
    request = MakeIdentificationRequest(spectrum, instrument, program, data.Files());
    ASSERT_EQ(RunIdentification(library, setup, request, report), 0);
    // Both channels lie inside the fill, whatever its value, so they are equal as long as nothing
    // was removed.
    EXPECT_EQ(request.counts[0], request.counts[20]);
}

// Two ways for loading to fail: the library module is missing, or the module is there and the
// nuclide file is not. Both give -1.
TEST_F(IdentificationRunTest, NoLibraryNoRunAndAnEmptyReport) {
    IdentificationRequest request =
        MakeIdentificationRequest(spectrum, instrument, program, data.Files());
    request.files.module = data.Path() / "missing.so";
    EXPECT_EQ(RunIdentification(library, setup, request, report), -1);
    EXPECT_EQ(report[0], u'\0');
    request = MakeIdentificationRequest(spectrum, instrument, program, data.Files());
    request.files.nuclideLibrary = data.Files().libraryFolder / "Gone.lib";
    EXPECT_EQ(RunIdentification(library, setup, request, report), -1);
}

// RunIdentification takes the language from the setup as it stands and does not write it back, so
// the Russian flags are still there after the run.
TEST_F(IdentificationRunTest, TheLanguageOfTheReportFollowsTheSetup) {
    ASSERT_TRUE(setup.SetSetupValues(LanguageSetupValues(ReportLanguage::kRussian)));
    IdentificationRequest request =
        MakeIdentificationRequest(spectrum, instrument, program, data.Files());
    ASSERT_EQ(RunIdentification(library, setup, request, report), 0);
    EXPECT_NE(std::u16string(report.data()).find(u"\u0438\u0434\u0435\u043d\u0442"),
              std::u16string::npos);
    EXPECT_EQ(setup.Value("Sprache_englisch:"), "#FALSE#");
    EXPECT_EQ(setup.Value("Sprache_russisch:"), "#TRUE#");
}

}  // namespace
}  // namespace qarn::spectrum
