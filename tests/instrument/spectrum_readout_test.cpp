// The spectrum readouts through the program's own link code against
// kv-emulator over its pty: the channels read are the emulator's, channel by
// channel, or the readout fails; never a mix, whatever the link loses.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>
#include <thread>

#include "spectrum/readout.h"
#include "tests/instrument/emulator_session.h"
#include "tests/peers/peer_process.h"

namespace qarn::test {

namespace {

using namespace std::chrono_literals;

// What the emulator's last readout was answered from.
struct EmulatorSpectrum {
    // Live time in quarters of a second: 40 stands for ten seconds.
    uint32_t quarterSeconds = 0;
    std::vector<uint32_t> channels;
};

// Gives nothing when the control socket does not answer, when the answer does not begin with "ok
// ", or when the number of channels is not 512. Callers can then index up to 511 without a check
// of their own.
std::optional<EmulatorSpectrum> AskSpectrum(const std::string& control) {
    const auto answer = ControlCommand(control, "spectrum");
    if (!answer || answer->rfind("ok ", 0) != 0) {
        return std::nullopt;
    }
    std::istringstream in(answer->substr(3));
    EmulatorSpectrum spectrum;
    in >> spectrum.quarterSeconds;
    // Reading stops at the end or at the first word that is not a number. A cut or garbled answer
    // comes out short and fails the size check below.
    for (uint32_t count; in >> count;) {
        spectrum.channels.push_back(count);
    }
    return spectrum.channels.size() == 512 ? std::optional(spectrum) : std::nullopt;
}

// The link with short reply time-outs, so that lost replies cost little;
// a block's reply comes within milliseconds without a baud rate.
class ShortTimeouts : public link::Exchanger {
  public:
    explicit ShortTimeouts(link::Exchanger& link) : link_(link) {}
    link::Reply Exchange(std::string_view command, int timeoutMs) override {
        // This only lowers a limit: 2000 becomes 300, while 100 stays 100.
        return link_.Exchange(command, std::min(timeoutMs, 300));
    }

  private:
    link::Exchanger& link_;
};

// Two command sets share one state: session.commands with the full time-outs starts the
// instrument, and commands goes through shortLink for the readouts. What a failed readout does to
// the mode therefore shows in session.state. Each member refers to earlier ones, so the order of
// declaration matters.
class SpectrumReadout : public ::testing::Test {
  protected:
    // Starts an emulator accumulating a Cs-137 spectrum.
    void Start(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--source", "Cs137:20", "--speed", "20", "--seed", "3",
                                       "--control", control});
        ASSERT_TRUE(emulator.Start(options));
        ASSERT_TRUE(session.Open(emulator.Terminal()));
        ASSERT_TRUE(session.commands.StartAccumulation());
        session.state.instrumentMode = state::kModeSpectrum;
        std::this_thread::sleep_for(500ms);  // ten seconds of counting
    }

    ScratchFolder folder;
    std::string control = (folder / "kv.sock").string();
    EmulatorProcess emulator;
    LinkSession session{state::kKindGamma};
    ShortTimeouts shortLink{session.exchange};
    link::InstrumentCommands commands{shortLink, session.state, [](int) {}};
};

void ExpectSameAsEmulator(const spectrum::SpectrumRecord& record, const EmulatorSpectrum& memory) {
    // The first two channels are stored as zero whatever the emulator holds there, so the
    // comparison starts at channel 2.
    EXPECT_EQ(record.channels[0], 0u);
    EXPECT_EQ(record.channels[1], 0u);
    for (size_t c = 2; c < 512; ++c) {
        ASSERT_EQ(record.channels[c], memory.channels[c]) << "channel " << c;
    }
    const uint32_t q = memory.quarterSeconds;
    // The time is put together from two 16-bit halves, where one unit of the upper half is 65536 /
    // 4 = 16384 seconds. With q = 65544 this gives 2 + 16384 = 16386. The record holds at least
    // 10: q = 30 gives 7 seconds and is stored as 10.
    const int seconds = static_cast<int>(((q & 0xFFFF) >> 2) + (q >> 16) * 16384);
    EXPECT_EQ(record.accumulationTime, std::max(seconds, 10));
}

TEST_F(SpectrumReadout, FullReadoutHoldsTheEmulatorsChannels) {
    Start({"--temperature", "31"});
    spectrum::SpectrumRecord record;
    ASSERT_TRUE(spectrum::ReadFullSpectrum(commands, record));
    // Asked after the readout, because the emulator reports what its last readout was answered
    // from. Asking earlier would compare with other counts.
    const auto memory = AskSpectrum(control);
    ASSERT_TRUE(memory);
    ExpectSameAsEmulator(record, *memory);
    // Guards against two empty spectra agreeing with each other. The 0ull makes the sum 64 bits
    // wide.
    EXPECT_GT(std::accumulate(record.channels.begin(), record.channels.begin() + 512, 0ull), 100u);
    EXPECT_EQ(record.temperature, 31);
    EXPECT_GT(record.backgroundChannel, 0);
    EXPECT_EQ(record.channelCount, 512);
}

// A quick readout delivers 128 values, each the sum of 8, 4, 2 or 1 neighbouring channels, and the
// record repeats the sum in every channel of its group.
TEST_F(SpectrumReadout, QuickReadoutsHoldTheEmulatorsSumsAtEveryScale) {
    Start();
    spectrum::SpectrumState state;
    link::InstrumentSettings instrument;
    constexpr int kPerValue[] = {8, 4, 2, 1};
    for (int scale = 0; scale < 4; ++scale) {
        SCOPED_TRACE(scale);
        const int centre = 300;
        ASSERT_EQ(spectrum::ReadQuickSpectrum(commands, state, instrument, scale, centre),
                  spectrum::QuickReadout::kRead);
        const auto memory = AskSpectrum(control);
        ASSERT_TRUE(memory);
        const int per = kPerValue[scale];
        const int width = 128 * per;
        // The window is centred on 300 and pushed back inside the 512 channels: scale 1 starts at
        // 0, scale 2 at 300 - 128 = 172, scale 3 at 300 - 64 = 236. Scale 0 is 1024 wide, so its
        // upper bound would be -512, below the lower one, which std::clamp does not allow.
        const int first = scale == 0 ? 0 : std::clamp(centre - width / 2, 0, 512 - width);
        for (int v = 0; v < 128; ++v) {
            uint32_t sum = 0;
            for (int k = 0; k < per; ++k) {
                // Scale 0 covers 1024 channels; those past the spectrum are empty.
                const size_t channel = size_t(first + v * per + k);
                sum += channel < memory->channels.size() ? memory->channels[channel] : 0;
            }
            for (int k = 0; k < per; ++k) {
                ASSERT_EQ(state.record.channels[size_t(first + v * per + k)], sum) << v;
            }
        }
        // The plain live time, without the lower limit of 10 that the full readout applies.
        EXPECT_EQ(state.record.accumulationTime, int(memory->quarterSeconds / 4));
    }
}

class FaultySpectrumReadout : public SpectrumReadout,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(FaultySpectrumReadout, EitherTheEmulatorsChannelsOrNothing) {
    Start({"--faults", GetParam()});
    int read = 0;
    for (int round = 0; round < 8; ++round) {
        spectrum::SpectrumRecord record;
        // A mark that shows whether a failed readout has touched the record. Failing is allowed in
        // each round; storing part of a spectrum is not.
        record.channels[300] = 12345;  // a spectrum from before
        const spectrum::SpectrumRecord before = record;
        if (!spectrum::ReadFullSpectrum(commands, record)) {
            EXPECT_EQ(record.channels, before.channels) << "nothing half-stored, round " << round;
            continue;
        }
        ++read;
        const auto memory = AskSpectrum(control);
        ASSERT_TRUE(memory);
        ExpectSameAsEmulator(record, *memory);
    }
    // Without this the test would also pass if all eight readouts failed. The mode must survive
    // lost and damaged replies, unlike a link that is gone, which sets it to kModeNone.
    EXPECT_GT(read, 0) << "the link lets some readouts through";
    EXPECT_EQ(session.state.instrumentMode, state::kModeSpectrum);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultySpectrumReadout,
                         ::testing::Values("corrupt=0.3", "drop=0.5", "corrupt=0.2,drop=0.4",
                                           "noise=0.5,drop=0.3"));

TEST_F(SpectrumReadout, ALinkLostInTheMiddleStoresNothingAndSetsModeZero) {
    // The start and two blocks get through; then the link goes.
    Start({"--faults", "disconnect=3"});
    spectrum::SpectrumRecord record;
    record.channels[10] = 77;
    EXPECT_FALSE(spectrum::ReadFullSpectrum(commands, record));
    EXPECT_EQ(record.channels[10], 77u);
    EXPECT_EQ(session.state.instrumentMode, state::kModeNone);
}

// The full readout merely fails, while the quick one reports kStopped, so its caller can tell an
// instrument that has stopped counting from one that was read.
TEST_F(SpectrumReadout, AnInstrumentNotAccumulatingGivesNoSpectrum) {
    Start();
    ASSERT_TRUE(session.commands.SetSearchMode());
    spectrum::SpectrumRecord record;
    EXPECT_FALSE(spectrum::ReadFullSpectrum(commands, record));
    spectrum::SpectrumState state;
    EXPECT_EQ(spectrum::ReadQuickSpectrum(commands, state, link::InstrumentSettings{}, 0, 0),
              spectrum::QuickReadout::kStopped);
}

}  // namespace

}  // namespace qarn::test
