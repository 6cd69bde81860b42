// Every command of the catalogue through the program's own link code against
// kv-emulator of each kind, over the emulator's pty.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "link/reply_fields.h"
#include "tests/instrument/emulator_session.h"

namespace qarn::test {

namespace {

// Each test runs on a freshly started emulator with its own session, so settings written by one
// test are not seen by the next. The parameter is the kind string; it goes both to --kind and to
// KindNumber, which keeps the two sides in agreement.
class EveryKind : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(emulator.Start({"--kind", GetParam(), "--battery", "70", "--temperature", "25",
                                    "--speed", "10", "--seed", "5", "--baud", "115200",
                                    "--transcript", transcript.string()}));
        ASSERT_TRUE(session.Open(emulator.Terminal()));
    }

    bool Neutrons() const { return GetParam() == "gn"; }
    bool KeepsThresholds() const { return GetParam() == "gm"; }
    // Every request line the emulator has seen so far.
    std::string Requests() const { return ReadFileBytes(transcript); }

    // Members are built in this order and destroyed in reverse: transcript needs folder, and the
    // session goes away before the emulator is stopped.
    ScratchFolder folder;
    std::filesystem::path transcript = folder / "transcript.txt";
    EmulatorProcess emulator;
    LinkSession session{KindNumber(GetParam())};
    link::InstrumentCommands& commands = session.commands;
};

TEST_P(EveryKind, IdentifiesItself) {
    EXPECT_EQ(commands.Identify(), KindNumber(GetParam()));
}

TEST_P(EveryKind, ReadsBatteryAndTemperature) {
    EXPECT_EQ(commands.ReadBattery(), 70);
    EXPECT_EQ(commands.ReadTemperature(), 25);
}

TEST_P(EveryKind, SoundAndVibrationRoundTrip) {
    // Vibration is set to the opposite of sound, so a mix-up of the two settings shows. The values
    // change on each pass, so a read that returns a fixed value fails.
    for (bool on : {true, false, true}) {
        ASSERT_TRUE(commands.PutSound(on));
        EXPECT_EQ(commands.ReadSound(), on);
        ASSERT_TRUE(commands.PutVibro(!on));
        EXPECT_EQ(commands.ReadVibro(), !on);
    }
}

TEST_P(EveryKind, SigmaRoundTrip) {
    ASSERT_TRUE(commands.PutSigmaGamma(4.5));
    EXPECT_DOUBLE_EQ(commands.ReadSigmaGamma().value_or(0), 4.5);
    ASSERT_TRUE(commands.PutSigmaGamma(2.0));
    EXPECT_DOUBLE_EQ(commands.ReadSigmaGamma().value_or(0), 2.0);
    if (Neutrons()) {
        ASSERT_TRUE(commands.PutSigmaNeutron(6.1));
        EXPECT_DOUBLE_EQ(commands.ReadSigmaNeutron().value_or(0), 6.1);
    } else {
        // No neutron channel, no neutron coefficient: a clean failure.
        EXPECT_FALSE(commands.ReadSigmaNeutron());
    }
}

TEST_P(EveryKind, ThresholdsRoundTripWhereTheInstrumentKeepsThem) {
    struct Case {
        link::Threshold which;
        double value;
        const char* sent;
    };
    const Case cases[] = {
        {link::Threshold::kDoseRate1, 1.0, "put_thresh_DER1 DER=6C0637BD"},
        {link::Threshold::kDoseRate2, 5.0, "put_thresh_DER2 DER="},
        {link::Threshold::kDose, 250.0, "put_thresh_DE DE="},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(commands.PutThreshold(c.which, c.value));
        const auto read = commands.ReadThreshold(c.which);
        ASSERT_TRUE(read);
        // The instrument float keeps 23 fraction bits, truncated.
        EXPECT_NEAR(*read, c.value, c.value * 1e-6);
        // For gm the request must be in the transcript; for g and gn it must not, although the
        // write and the read-back above have to succeed for them too. Only the first case pins the
        // encoded value; the other two match the prefix.
        EXPECT_EQ(Requests().find(c.sent) != std::string::npos, KeepsThresholds()) << c.sent;
    }
    if (!KeepsThresholds()) {
        EXPECT_EQ(Requests().find("thresh"), std::string::npos);
    }
}

TEST_P(EveryKind, HistoryIntervalAndClock) {
    ASSERT_TRUE(commands.SetHistoryTime(15));
    EXPECT_EQ(commands.ReadHistoryTime(), 15u);
    ASSERT_TRUE(commands.SetHistoryTime(0x3C));
    EXPECT_EQ(commands.ReadHistoryTime(), 0x3Cu);

    // A fresh instrument keeps the host's local time, as the program sets it.
    const int64_t now = link::LocalSecondsSince1999(std::time(nullptr));
    const auto fresh = commands.ReadEnterTime();
    ASSERT_TRUE(fresh);
    // The clock runs ten times fast, so an emulator started 5 s before the read is already about
    // 45 s ahead of the host; 180 s leaves room for that.
    EXPECT_NEAR(static_cast<double>(*fresh), static_cast<double>(now), 180.0);

    // Three days are 259200 s, far outside the window checked below, so a set that had no effect
    // cannot pass.
    const int64_t set = now - 3 * 86400;  // a clock that differs from the emulator's host
    ASSERT_TRUE(commands.SetEnterTime(set));
    const auto read = commands.ReadEnterTime();
    ASSERT_TRUE(read);
    // Minutes for kinds g and gn; the clock runs on meanwhile, ten times fast.
    EXPECT_GE(*read, set - 60);
    // At ten times speed these 120 s are 12 s of real time between the set and the read.
    EXPECT_LE(*read, set + 120);

    const auto block = commands.ReadHistoryBlock();
    ASSERT_TRUE(block);
    EXPECT_NE(block->find("read_history"), std::string::npos);
    EXPECT_TRUE(commands.DeleteHistory());
}

// The count rate of a search "info" reply; nothing when the reply has none.
std::optional<double> CountRate(std::string_view info) {
    const auto rate = link::FieldValue(info, "bdg=", "cps~");
    return rate ? link::ParseDecimal(*rate) : std::nullopt;
}

TEST_P(EveryKind, SearchStatusReadsPlausibly) {
    ASSERT_TRUE(commands.BringIntoSearch());
    // A fresh instrument has counted nothing yet; the first second brings counts.
    link::Reply info;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The body runs at least once, so info is filled when it is used below, and its assertions
    // cover the dereferences in the loop condition. If the deadline passes with a rate of 0, the
    // loop just ends and the next check fails.
    do {
        info = commands.ReadInfo();
        ASSERT_TRUE(info);
        ASSERT_TRUE(CountRate(*info)) << *info;
    } while (*CountRate(*info) == 0.0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(*CountRate(*info), 0.0);
    EXPECT_LT(*CountRate(*info), 1000.0);  // natural background only
    const auto der = link::FieldValue(*info, "der=", "~");
    ASSERT_TRUE(der) << *info;
    const auto doseRate = link::ParseDoseValue(*der, session.state.settings);
    ASSERT_TRUE(doseRate) << *info;
    // The value is in Sv/h: 0.1 uSv/h is 1e-7, a hundredth of the upper limit of 1e-5.
    EXPECT_GT(*doseRate, 0.0);
    EXPECT_LT(*doseRate, 1e-5);  // the default background of 0.1 uSv/h, well below 10 uSv/h
    // Presence is compared with the kind, so a field that appears for the wrong kind fails as much
    // as one that is missing.
    EXPECT_EQ(link::FieldValue(*info, "nn=").has_value(), Neutrons()) << *info;
    EXPECT_EQ(link::FieldValue(*info, "nt=").has_value(), Neutrons()) << *info;
    EXPECT_EQ(link::FieldValue(*info, "de=").has_value(), KeepsThresholds()) << *info;
    if (KeepsThresholds()) {
        EXPECT_TRUE(link::ParseDoseValue(*link::FieldValue(*info, "de="), session.state.settings))
            << *info;
    }
    EXPECT_TRUE(commands.ResetStatistics());
    EXPECT_TRUE(commands.ClearDose());
}

TEST_P(EveryKind, RefusedModeChangeFails) {
    // For gn this mode exists and is entered, so its refused change is the unknown name at the
    // end, tried from regist_neu.
    if (Neutrons()) {
        EXPECT_TRUE(commands.SetMode("regist_neu"));
    } else {
        // No neutron channel: the instrument stays in search and says so.
        EXPECT_FALSE(commands.SetMode("regist_neu"));
        EXPECT_FALSE(commands.BringIntoMode("regist_neu"));
    }
    EXPECT_FALSE(commands.SetMode("no_such_mode"));
}

TEST_P(EveryKind, ControlOnAndOff) {
    EXPECT_TRUE(commands.TakeControl());
    EXPECT_TRUE(commands.ReleaseControl());
    EXPECT_TRUE(commands.TakeControl());
}

TEST_P(EveryKind, BringsIntoSearchFromAccumulation) {
    ASSERT_TRUE(commands.StartAccumulation());
    ASSERT_TRUE(commands.ContinueAccumulation());
    EXPECT_EQ(session.state.instrumentMode, state::kModeSpectrum);
    // Drops the pauses of the accumulation commands, so the comparison below sees only those of
    // BringIntoSearch.
    session.pauses.clear();
    ASSERT_TRUE(commands.BringIntoSearch());
    EXPECT_EQ(session.pauses, (std::vector<int>{100, 100}));
    const auto info = commands.ReadInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("search_gn"), std::string::npos) << *info;
    // Already there: one "info" and nothing else.
    session.pauses.clear();
    EXPECT_TRUE(commands.BringIntoSearch());
    EXPECT_TRUE(session.pauses.empty());
}

TEST_P(EveryKind, BringsIntoAModeFromAccumulation) {
    ASSERT_TRUE(commands.StartAccumulation());
    session.pauses.clear();
    ASSERT_TRUE(commands.BringIntoMode("search_abg"));
    // These are the lengths asked for, 5200 ms in all; the session sleeps a fiftieth of each: 2,
    // 100 and 2 ms.
    EXPECT_EQ(session.pauses, (std::vector<int>{100, 5000, 100}));
    // The list ends on the mode the test is already in, so each step, the first included, is a
    // real change of mode. The info reply is checked besides the return value, because it is the
    // instrument's own word on its mode.
    for (const char* mode : {"alfa_1", "alfa_2", "betta_1", "betta_2", "search_abg"}) {
        EXPECT_TRUE(commands.BringIntoMode(mode)) << mode;
        const auto info = commands.ReadInfo();
        ASSERT_TRUE(info);
        EXPECT_NE(info->find(mode), std::string::npos) << *info;
    }
    EXPECT_TRUE(commands.BringIntoSearch());
}

TEST_P(EveryKind, CalibrationReportsProgress) {
    ASSERT_TRUE(commands.StartCalibration());
    // StartCalibration also updates the program state, which the test reads directly; the info
    // reply then shows that the instrument agrees.
    EXPECT_EQ(session.state.instrumentMode, state::kModeCalibration);
    const auto info = commands.ReadInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("calibr"), std::string::npos) << *info;
    EXPECT_TRUE(link::FieldValue(*info, "n=", " crc")) << *info;
    EXPECT_TRUE(commands.BringIntoSearch());
}

// Runs each TEST_P above once per kind. A string added here must also be known to KindNumber,
// which gives kKindNone for others.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::Values("g", "gn", "gm"));

TEST(NeutronKind, RegistersNeutrons) {
    EmulatorProcess emulator;
    ASSERT_TRUE(
        emulator.Start({"--kind", "gn", "--source", "Cf252:1.0", "--speed", "20", "--seed", "3"}));
    LinkSession session(state::kKindGammaNeutron);
    ASSERT_TRUE(session.Open(emulator.Terminal()));
    link::InstrumentCommands& commands = session.commands;
    ASSERT_TRUE(commands.BringIntoMode("regist_neu"));
    ASSERT_TRUE(commands.ResetNeutronStatistics());
    const auto first = commands.ReadNeutronRegistration();
    ASSERT_TRUE(first);
    // Registration time counts in 2-second units; wait until some have passed.
    std::optional<link::NeutronRegistration> later;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        later = commands.ReadNeutronRegistration();
        ASSERT_TRUE(later);
        // Five units are 10 s of instrument time, about half a second of real time at --speed 20.
        // If the deadline comes first, the check after the loop reports the shortfall.
        if (later->timeUnits >= first->timeUnits + 5) {
            break;
        }
    }
    EXPECT_GE(later->timeUnits, first->timeUnits + 5);
    EXPECT_GT(later->counts, 0u);
    EXPECT_TRUE(commands.BringIntoSearch());
}

}  // namespace

}  // namespace qarn::test
