// Emulated spectra of the pocket CsI(Tl) instrument through the whole identification with the
// factory setup and library, as the main program hands them over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "isoscan/exports.h"
#include "isoscan/text.h"
#include "tools/isoscan/emulated_spectrum.h"
#include "tools/isoscan/instrument_widths.h"
#include "tools/isoscan/quality.h"
#include "tools/isoscan/setup_view.h"

namespace isoscan_tool {
namespace {

// Length of the report buffers in UTF-16 units, terminator included, since every call that gets
// such a buffer gets this number as its capacity.
constexpr int32_t kCapacity = 40000;

// An unset QARN_BIN_DIR means the current directory, so without it the tests must be started from
// the folder that holds data/.
std::string BinaryFolder() {
    const char* folder = std::getenv("QARN_BIN_DIR");
    return folder != nullptr ? folder : ".";
}

class EndToEndTest : public ::testing::Test {
  protected:
    // The identification calls take no setup or library argument, so what is loaded here is state
    // held behind the exports and shared by the whole process. Loading both again before every
    // test undoes what an earlier test has loaded. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        const std::string data = BinaryFolder() + "/data/";
        ASSERT_EQ(LoadSetup(isoscan::FromUtf8(data + "Identify.set").c_str()), 0);
        ASSERT_EQ(LoadNuclideLibrary(isoscan::FromUtf8(data + "Lib/Roziz.lib").c_str()), 0);
    }

    static std::set<std::string> Certain(const EmulatedSpectrum& spectrum) {
        return CertainNuclides(spectrum);
    }
};

// The ground's K-40, uranium and thorium are really there and may show after a while.
const std::set<std::string> kNatural = {"K40", "Ra226", "Th232"};

// The expected names use the library's spelling ("Cs137"), the sources the emulator's ("Cs-137");
// the two are not interchangeable.
struct Scenario {
    const char* what;
    std::vector<EmulatedSource> sources;
    double seconds;
    std::set<std::string> expected;
};

// Each spectrum is checked both ways: every expected nuclide must be certain, and every certain
// one must be expected or natural. In the Cs-137 case K40 passes beside Cs137, but Co60 would
// fail.
TEST_F(EndToEndTest, SourcesAreReportedCertain) {
    const Scenario scenarios[] = {
        {"Cs-137", {{"Cs-137", 1.0}}, 60.0, {"Cs137"}},
        {"Co-60", {{"Co-60", 1.0}}, 60.0, {"Co60"}},
        {"Am-241", {{"Am-241", 1.0}}, 60.0, {"Am241"}},
        {"Ba-133 with Cs-137", {{"Ba-133", 2.0}, {"Cs-137", 1.0}}, 300.0, {"Ba133", "Cs137"}},
    };
    for (const Scenario& scenario : scenarios) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            EmulatedMeasurement measurement;
            measurement.sources = scenario.sources;
            measurement.seconds = scenario.seconds;
            measurement.seed = seed;
            const std::set<std::string> certain = Certain(Emulate(measurement));
            for (const std::string& name : scenario.expected) {
                EXPECT_TRUE(certain.count(name))
                    << name << " missing: " << scenario.what << ", seed " << seed;
            }
            for (const std::string& name : certain) {
                EXPECT_TRUE(scenario.expected.count(name) || kNatural.count(name))
                    << name << " is not there: " << scenario.what << ", seed " << seed;
            }
        }
    }
}

// The program writes the instrument's own widths into the setup at every connection; they are
// wider at low energies than the factory's, and the 59.5 keV line of Am-241 must stay inside
// the search and the line range.
TEST_F(EndToEndTest, AmericiumIsCertainWithTheInstrumentsWidths) {
    // The view carries the setup with the widths replaced and has to outlive the load of its path.
    // This second load takes the place of the factory setup from SetUp.
    const SetupView instrument(BinaryFolder() + "/data/Identify.set", InstrumentWidths());
    ASSERT_EQ(LoadSetup(isoscan::FromUtf8(instrument.Path()).c_str()), 0);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        EmulatedMeasurement measurement;
        measurement.sources = {{"Am-241", 1.0}};
        measurement.seconds = 60.0;
        measurement.seed = seed;
        EXPECT_TRUE(Certain(Emulate(measurement)).count("Am241")) << "seed " << seed;
    }
}

// The short run must name nothing at all, not even the natural nuclides, while five times the
// counting time may bring those out. A single stray nuclide in either run fails the test.
TEST_F(EndToEndTest, BackgroundGivesNoFalseCertainNuclide) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        EmulatedMeasurement shortRun;
        shortRun.seconds = 60.0;
        shortRun.seed = seed;
        EXPECT_TRUE(Certain(Emulate(shortRun)).empty()) << "seed " << seed;
        EmulatedMeasurement longRun = shortRun;
        longRun.seconds = 300.0;
        for (const std::string& name : Certain(Emulate(longRun))) {
            EXPECT_TRUE(kNatural.count(name)) << name << ", seed " << seed;
        }
    }
}

TEST_F(EndToEndTest, FlagRunsReportTheCategoriesFound) {
    // Cs-137 is expected to raise both category bits, so the check masks the flags and compares
    // with the two together; one bit alone would not do.
    constexpr uint32_t kIndustrialCertain = 0x10000;
    constexpr uint32_t kSuspectCertain = 0x80000;
    constexpr uint32_t kQuiet = 0x1;
    EmulatedMeasurement measurement;
    measurement.sources = {{"Cs-137", 1.0}};
    measurement.seconds = 60.0;
    const EmulatedSpectrum spectrum = Emulate(measurement);
    // Filled with 'x' so that a terminator found in front afterwards must have been written by the
    // call.
    std::u16string report(kCapacity, u'x');
    // The call gets a pointer it may write through, so each run starts from a new copy; otherwise
    // the second result could depend on the first.
    CalibrationRecord record = spectrum.calibration;
    uint32_t flags = RunIdentifyFlag(spectrum.counts.data(), 512, spectrum.liveTime,
                                     spectrum.liveTime, report.data(), kCapacity, kQuiet, &record);
    EXPECT_EQ(flags & (kIndustrialCertain | kSuspectCertain), kIndustrialCertain | kSuspectCertain);
    EXPECT_EQ(report[0], u'\0');  // quiet: nothing but the flags
    // Without a buffer the same flags come back.
    record = spectrum.calibration;
    EXPECT_EQ(RunIdentifyFlag(spectrum.counts.data(), 512, spectrum.liveTime, spectrum.liveTime,
                              nullptr, 0, 0x1f8, &record),
              flags);
}

TEST_F(EndToEndTest, ReportsNeverOverrunTheCapacity) {
    EmulatedMeasurement measurement;
    measurement.sources = {{"Ba-133", 2.0}, {"Cs-137", 1.0}};
    const EmulatedSpectrum spectrum = Emulate(measurement);
    // Runs the same spectrum with a fresh calibration record each time, so that only the capacity
    // differs between reports.
    auto run = [&](std::vector<char16_t>& buffer, int32_t capacity) {
        CalibrationRecord record = spectrum.calibration;
        RunIdentifyEx(spectrum.counts.data(), 512, spectrum.liveTime, spectrum.liveTime,
                      buffer.data(), capacity, &record);
    };
    std::vector<char16_t> whole(kCapacity, u'\0');
    run(whole, kCapacity);
    const auto length = static_cast<int32_t>(std::char_traits<char16_t>::length(whole.data()));
    // A long report is needed for the loop below to mean something: from 1001 characters on,
    // capacities 1, 38, 75 and so on give at least 28 different cuts.
    ASSERT_GT(length, 1000);
    for (int32_t capacity = 1; capacity <= length + 1; capacity += 37) {
        // The 16 units past the stated capacity are guards; the call is told nothing of them, and
        // a changed '#' shows a write beyond the end.
        std::vector<char16_t> buffer(static_cast<std::size_t>(capacity) + 16, u'#');
        run(buffer, capacity);
        // Strictly less, because the terminator needs a place too: with capacity 1 the report must
        // be empty, with 38 it may hold 37 characters.
        ASSERT_LT(std::char_traits<char16_t>::length(buffer.data()),
                  static_cast<std::size_t>(capacity));
        for (std::size_t i = static_cast<std::size_t>(capacity); i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], u'#') << "capacity " << capacity;
        }
    }
}

TEST_F(EndToEndTest, EuropiumSpectrumCalibratesTheInstrument) {
    EmulatedMeasurement measurement;
    measurement.sources = {{"Eu-152", 5.0}};
    measurement.seconds = 300.0;
    const EmulatedSpectrum spectrum = Emulate(measurement);
    // Start from a scale 5 % off, as a drifted instrument would.
    CalibrationRecord record{};
    record.kind = -1;
    // The scale is a line through zero made 5 % too steep. If 1408 keV lay in channel 400, the
    // true 3.52 keV per channel would become 3.696.
    record.slope = spectrum.calibration.energy1 / spectrum.calibration.channel1 * 1.05f;
    std::u16string report(kCapacity, u'\0');
    CalibrateEu152Ex(spectrum.counts.data(), 512, report.data(), kCapacity, &record, 0);
    report.resize(std::char_traits<char16_t>::length(report.data()));
    // The coefficients are looked at only after a successful calibration; on failure the report
    // itself is the message.
    ASSERT_EQ(record.status, 1) << isoscan::ToUtf8(report);
    auto energy = [&](float channel) {
        return record.quadratic * channel * channel + record.slope * channel + record.offset;
    };
    // Within a tenth of the width at each line.
    EXPECT_NEAR(energy(spectrum.calibration.channel1), 1408.0f, 8.0f);
    // The channels are those of the emulator's own calibration, so the new curve is held against
    // where the lines really lie and not against the peaks the search found.
    EXPECT_NEAR(energy(spectrum.calibration.channel2), 344.28f, 4.0f);
    EXPECT_NE(report.find(u"Calibration points:"), std::u16string::npos);
}

}  // namespace
}  // namespace isoscan_tool
