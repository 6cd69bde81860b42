/*
 * Drives both readouts with scripted replies instead of an instrument and checks the commands
 * sent, the record and the instrument mode. FullBlock and QuickReply build well-formed replies
 * whose counts follow from the channel, so a misplaced value shows up at once; the failure cases
 * damage such a reply in one spot. Many tests also count the exchanges, which tells a retry from
 * an immediate failure. The last test calls the post-processing directly, without any exchange.
 */
#include "spectrum/readout.h"

#include <gtest/gtest.h>

#include <numeric>

#include "link/scripted_exchanger.h"
#include "link/text_format.h"

namespace qarn::spectrum {
namespace {

// A "fullinfo" reply: channel c of the spectrum holds c + 1000, block 0
// begins with the time in quarter seconds.
std::string FullBlock(int block, uint32_t quarterSeconds = 4 * 300, const char* tc = "tc=21deg ") {
    // Passing an empty tc leaves the temperature out of the reply, which makes the readout ask for
    // it separately.
    std::string reply = link::FormatText("spectr_acc %sch_bg=1a blk=%d", tc, block);
    for (int v = 0; v < 128; ++v) {
        uint32_t value = static_cast<uint32_t>(block * 128 + v + 1000);
        if (block == 0 && v < 2) {
            // The time is split into its low 16 bits and the rest: the default 1200 quarter
            // seconds gives 4b0 and 0.
            value = v == 0 ? quarterSeconds & 0xFFFF : quarterSeconds >> 16;
        }
        reply += link::FormatText(" %x", value);
    }
    // The closing word is needed, as a value that ends the payload is refused.
    return reply + " crc";
}

// The exchanger and the program state are declared before the commands because members are
// initialised in that order and the commands are built from both.
struct Fixture : testing::Test {
    link::ScriptedExchanger exchanger;
    state::ProgramState program;
    link::InstrumentCommands commands{exchanger, program, [](int) {}};
    SpectrumRecord record;

    // Starting in spectrum mode lets a test see whether a lost link has changed the mode.
    void SetUp() override { program.instrumentMode = state::kModeSpectrum; }
};

using FullReadoutTest = Fixture;

TEST_F(FullReadoutTest, FourBlocksFillTheSpectrum) {
    record.channels[600] = 77;  // beyond the 512 channels: untouched
    for (int b = 0; b < 4; ++b) {
        exchanger.Reply(FullBlock(b));
    }
    ASSERT_TRUE(ReadFullSpectrum(commands, record));
    EXPECT_EQ(exchanger.Commands(), std::vector<std::string>(4, "fullinfo"));
    EXPECT_EQ(exchanger.calls[0].timeoutMs, 5000);
    // The time stood in these two places of block 0, so they must come out empty.
    EXPECT_EQ(record.channels[0], 0u);
    EXPECT_EQ(record.channels[1], 0u);
    for (int c = 2; c < 512; ++c) {
        ASSERT_EQ(record.channels[c], static_cast<uint32_t>(c + 1000)) << c;
    }
    EXPECT_EQ(record.channels[600], 77u);
    EXPECT_EQ(record.accumulationTime, 300);
    EXPECT_EQ(record.temperature, 21);
    EXPECT_EQ(record.backgroundChannel, 0x1a);
}

// The second case shows the lower limit: 12 quarter seconds are 3 s, stored as 10.
TEST_F(FullReadoutTest, AccumulationTimeFromTheFirstTwoValues) {
    const std::pair<uint32_t, int> cases[] = {
        {40 + (1u << 16), 16394},  // 40 / 4 = 10, plus 1 x 16384
        {12, 10},                  // 3 s becomes 10 s
    };
    for (auto [quarters, seconds] : cases) {
        for (int b = 0; b < 4; ++b) {
            exchanger.Reply(FullBlock(b, quarters));
        }
        ASSERT_TRUE(ReadFullSpectrum(commands, record));
        EXPECT_EQ(record.accumulationTime, seconds) << quarters;
    }
}

// Block 0 is taken, block 2 makes the readout await block 0 again, the error and the missing reply
// change nothing, and block 3 is refused. Four good blocks follow: 5 + 4 = 9 exchanges, one below
// the limit.
TEST_F(FullReadoutTest, BlocksOutOfOrderAndErrorsAreAskedAgain) {
    exchanger.Reply(FullBlock(0));
    exchanger.Reply(FullBlock(2));  // block 1 expected: the picture moved on
    exchanger.Reply("fullinfo error crc");
    exchanger.Fail();  // no reply
    exchanger.Reply(FullBlock(3));
    for (int b = 0; b < 4; ++b) {
        exchanger.Reply(FullBlock(b));  // the next picture, whole
    }
    ASSERT_TRUE(ReadFullSpectrum(commands, record));
    EXPECT_EQ(exchanger.calls.size(), 9u);
    EXPECT_EQ(record.channels[300], 1300u);
}

TEST_F(FullReadoutTest, ABlockOfALaterPictureIsNeverTakenForTheAwaitedOne) {
    // Blocks 0 to 2 of one picture; block 3 and the next block 0 are lost,
    // and the instrument answers block 1 of the next picture: the readout
    // waits for that picture's block 0 instead of mixing the two.
    for (int b = 0; b < 3; ++b) {
        exchanger.Reply(FullBlock(b));
    }
    exchanger.Fail();
    exchanger.Fail();
    for (int b : {1, 2, 3}) {
        exchanger.Reply(FullBlock(b));
    }
    for (int b = 0; b < 4; ++b) {
        exchanger.Reply(FullBlock(b, 4 * 500));
    }
    // Three blocks taken, two lost and three refused make eight exchanges. Only blocks 0 and 1 of
    // the next picture fit into the remaining two.
    EXPECT_FALSE(ReadFullSpectrum(commands, record)) << "ten exchanges are not enough";

    // Two replies of the first part are still queued and would otherwise open the second.
    exchanger.replies.clear();
    exchanger.calls.clear();
    for (int b = 0; b < 3; ++b) {
        exchanger.Reply(FullBlock(b));
    }
    for (int i = 0; i < 4; ++i) {
        exchanger.Fail();  // four lost: the instrument may be back at block 3 of a new picture
    }
    exchanger.Reply(FullBlock(3));
    // Without the restart after four lost exchanges this block 3 would complete the readout with
    // counts from two pictures. The count of ten below shows that the readout went on asking
    // instead.
    EXPECT_FALSE(ReadFullSpectrum(commands, record)) << "its block 3 is refused as well";
    EXPECT_EQ(exchanger.calls.size(), 10u);
}

TEST_F(FullReadoutTest, ANewBlockZeroStartsOverSoNoTwoMomentsMix) {
    std::string older = FullBlock(1);
    // Block 1 holds 1128 to 1255, that is 468 to 4e7 in hexadecimal, so each value begins with a
    // 4. Turning it into a 5 adds 256 to each count, and one left over from the older picture
    // would fail the comparison below.
    for (size_t at = older.find(" 4"); at != std::string::npos; at = older.find(" 4", at + 2)) {
        older[at + 1] = '5';  // block 1 of an earlier picture: other counts
    }
    exchanger.Reply(FullBlock(0, 4 * 100));
    exchanger.Reply(older);
    exchanger.Reply(FullBlock(0));  // the instrument begins a new picture
    for (int b = 1; b < 4; ++b) {
        exchanger.Reply(FullBlock(b));
    }
    ASSERT_TRUE(ReadFullSpectrum(commands, record));
    // Two exchanges for the older picture and four for the new one. The unexpected block 0 is used
    // directly; asking for it again would need a whole further round.
    EXPECT_EQ(exchanger.calls.size(), 6u);
    for (int c = 2; c < 512; ++c) {
        ASSERT_EQ(record.channels[c], static_cast<uint32_t>(c + 1000)) << c;
    }
    EXPECT_EQ(record.accumulationTime, 300) << "the time of the new picture";
}

TEST_F(FullReadoutTest, TheRecordHoldsTheInstrumentsChannelsAfterwards) {
    record.channelCount = 100;  // a stored spectrum of fewer channels was shown
    // Shorter than the 512 channels about to be written, so this fails unless the readout enlarges
    // its buffer first.
    record.channels.assign(102, 1);
    for (int b = 0; b < 4; ++b) {
        exchanger.Reply(FullBlock(b));
    }
    ASSERT_TRUE(ReadFullSpectrum(commands, record));
    EXPECT_EQ(record.channelCount, 512);
    ASSERT_EQ(record.channels.size(), kChannelBufferSize);
    EXPECT_EQ(record.channels[511], 1511u);
}

TEST_F(FullReadoutTest, TenExchangesWithoutAllBlocksFail) {
    // Each block 0 after the first arrives where block 1 is awaited and starts the readout over,
    // so it never gets further and stops at the limit.
    exchanger.responder = [](std::string_view) { return link::Reply(FullBlock(0)); };
    record.channels[5] = 5;
    EXPECT_FALSE(ReadFullSpectrum(commands, record));
    EXPECT_EQ(exchanger.calls.size(), 10u);
    EXPECT_EQ(record.channels[5], 5u);  // nothing half-stored
}

TEST_F(FullReadoutTest, MalformedRepliesFailWithoutTouchingTheRecord) {
    std::string missingValue = FullBlock(1);
    // The last four characters are " crc", so searching back from five before the end finds the
    // space in front of the last value. Erasing from there takes the closing word too, which is
    // why it is added again: 127 values remain.
    missingValue.erase(missingValue.rfind(' ', missingValue.size() - 5));  // drop the last value
    missingValue += " crc";
    std::string notHex = FullBlock(1);
    // 480 is 1152, the count of channel 152 and so a value in the middle of block 1. The g makes
    // it no hexadecimal number.
    notHex.replace(notHex.find(" 480 "), 5, " 4g0 ");
    const std::pair<const char*, std::string> cases[] = {
        {"not accumulating", "search_gn fullinfo crc"},
        {"no background channel", "spectr_acc tc=20deg blk=1 1 2 crc"},
        {"no block number", "spectr_acc tc=20deg ch_bg=10 1 2 crc"},
        {"a value missing", missingValue},
        {"a value not a number", notHex},
    };
    for (const auto& [name, bad] : cases) {
        SpectrumRecord before;
        before.channels[3] = 3;
        before.accumulationTime = 42;
        record = before;
        exchanger.calls.clear();
        // A good block 0 goes first, so the readout already holds new counts and a new time when
        // the bad reply ends it. None of that may reach the record.
        exchanger.Reply(FullBlock(0));
        exchanger.Reply(bad);
        EXPECT_FALSE(ReadFullSpectrum(commands, record)) << name;
        EXPECT_EQ(record.channels, before.channels) << name;
        EXPECT_EQ(record.accumulationTime, 42) << name;
        // Two exchanges: a malformed reply ends the readout without another attempt.
        EXPECT_EQ(exchanger.calls.size(), 2u) << name;
        exchanger.replies.clear();
    }
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrum);
}

// The link goes down after a good block, so this also checks that the block already read is
// discarded.
TEST_F(FullReadoutTest, LinkDownSetsModeZero) {
    exchanger.Reply(FullBlock(0));
    exchanger.responder = [](std::string_view) {
        return link::Reply(link::LinkFailure::kLinkDown);
    };
    record.channels[200] = 9;
    EXPECT_FALSE(ReadFullSpectrum(commands, record));
    EXPECT_EQ(program.instrumentMode, state::kModeNone);
    EXPECT_EQ(record.channels[200], 9u);
}

TEST_F(FullReadoutTest, WithoutATemperatureItIsAskedFor) {
    for (int b = 0; b < 4; ++b) {
        exchanger.Reply(FullBlock(b, 1200, ""));
    }
    // The error reply to the temperature query is followed by a second query, and the reading -7
    // also covers the sign.
    exchanger.Reply("get_temper error crc");
    exchanger.Reply("get_temper tc=-7deg crc");
    ASSERT_TRUE(ReadFullSpectrum(commands, record));
    EXPECT_EQ(record.temperature, -7);
    EXPECT_EQ(exchanger.Commands().back(), "get_temper");

    for (int b = 0; b < 4; ++b) {
        exchanger.Reply(FullBlock(b, 1200, ""));
    }
    exchanger.Reply("get_temper crc");
    // All four blocks arrived, but a spectrum without a temperature does not count as read.
    EXPECT_FALSE(ReadFullSpectrum(commands, record));
}

TEST_F(FullReadoutTest, StepsExchangeOnceEachAndLeaveTheRecordAlone) {
    for (int b = 0; b < 4; ++b) {
        exchanger.Reply(FullBlock(b, 1200, ""));  // no temperature: it is asked for after them
    }
    exchanger.Reply("get_temper tc=-7deg crc");
    record.channels[5] = 3;
    spectrum::FullReadout readout(record);
    for (size_t step = 1; step <= 4; ++step) {
        // The fourth step returns kMore as well, although all blocks are in, because the
        // temperature is still to come. It takes the fifth step and the fifth exchange.
        ASSERT_EQ(readout.Step(commands), spectrum::FullReadout::Progress::kMore);
        EXPECT_EQ(exchanger.Commands().size(), step);
    }
    EXPECT_EQ(readout.Step(commands), spectrum::FullReadout::Progress::kRead);
    EXPECT_EQ(readout.Step(commands), spectrum::FullReadout::Progress::kRead);
    EXPECT_EQ(exchanger.Commands().size(), 5u) << "no exchange once it has ended";
    // The readout is complete by now, yet the record it was made from still has its old count. The
    // new spectrum is available only through TakeRecord.
    EXPECT_EQ(record.channels[5], 3u);
    const SpectrumRecord read = readout.TakeRecord();
    EXPECT_EQ(read.channels[5], 1005u);
    EXPECT_EQ(read.temperature, -7);
    EXPECT_EQ(read.channelCount, kInstrumentChannels);
}

// An "info scale=..." reply naming its repeat and first channel, values v + 1.
std::string QuickReply(int divisor, int first, const char* head = "spectr_acc tc=25deg") {
    // The time 3c is hexadecimal for 60 s. The head can be replaced to build a reply with another
    // state or temperature.
    std::string reply =
        link::FormatText("%s ch_bg=10 scale=1/%d t=3c chan=%x", head, divisor, first);
    for (int v = 0; v < 128; ++v) {
        reply += link::FormatText(" %x", v + 1);
    }
    return reply + " crc";
}

// The quick readout writes into the record inside the spectrum state, not into the one inherited
// from Fixture.
struct QuickFixture : Fixture {
    SpectrumState spectrum;
    link::InstrumentSettings instrument;
};
using QuickReadoutTest = QuickFixture;

// The centre 100 goes out as hexadecimal 64, while the reply names 0x40 as its first channel, and
// the counts must follow the reply. At 1/2 a value covers four channels: 0x40 to 0x43 hold 1, the
// next four hold 2, and 128 values end just before 0x40 + 512.
TEST_F(QuickReadoutTest, ValuesAreRepeatedByTheScale) {
    exchanger.Reply(QuickReply(2, 0x40));
    ASSERT_EQ(ReadQuickSpectrum(commands, spectrum, instrument, 2, 100), QuickReadout::kRead);
    EXPECT_EQ(exchanger.Commands(), std::vector<std::string>{"info scale=2 chan=64"});
    const auto& channels = spectrum.record.channels;
    EXPECT_EQ(channels[0x3f], 0u);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(channels[static_cast<size_t>(0x40 + i)], static_cast<uint32_t>(i / 4 + 1)) << i;
    }
    EXPECT_EQ(channels[0x40 + 512], 0u);
    EXPECT_EQ(spectrum.record.accumulationTime, 0x3c);
    EXPECT_EQ(spectrum.record.temperature, 25);
}

// For a centre of 500 the limits are 512 - 65 = 447 (1BF), 512 - 129 = 383 (17F) and 512 - 257 =
// 255 (FF). Scale 0 sends 0 whatever the centre, and a centre of 10 is below the limit and passes
// unchanged.
TEST_F(QuickReadoutTest, CentreIsKeptInsideTheSpectrum) {
    const std::tuple<int, int, const char*> cases[] = {
        {3, 500, "info scale=3 chan=1BF"}, {2, 500, "info scale=2 chan=17F"},
        {1, 500, "info scale=1 chan=FF"},  {0, 500, "info scale=0 chan=0"},
        {3, 10, "info scale=3 chan=A"},
    };
    for (auto [scale, centre, command] : cases) {
        exchanger.calls.clear();
        exchanger.Reply(QuickReply(8, 0));
        ReadQuickSpectrum(commands, spectrum, instrument, scale, centre);
        EXPECT_EQ(exchanger.Commands().front(), command);
    }
}

// The number of exchanges separates the two kinds of failure. A reply with "tc=" but a bad field
// fails after one, whereas replies without "tc=" are asked for again until the seven attempts are
// used up.
TEST_F(QuickReadoutTest, ResultsOfBadReplies) {
    struct Case {
        const char* name;
        std::vector<link::Reply> replies;
        QuickReadout result;
        int exchanges;
    };
    const std::string third = QuickReply(3, 0);
    std::string shortReply = QuickReply(8, 0);
    // The last value is 128, written 80. Cutting it off and adding the closing word again leaves
    // 127 values.
    shortReply.erase(shortReply.rfind(" 80 crc")) += " crc";
    const Case cases[] = {
        {"scale 1/3", {third}, QuickReadout::kFailed, 1},
        {"a value missing", {shortReply}, QuickReadout::kFailed, 1},
        {"not accumulating",
         {link::Reply(std::string("search_gn tc=20deg crc"))},
         QuickReadout::kStopped,
         1},
        {"tc= without deg",
         {link::Reply(std::string("spectr_acc tc=20 crc"))},
         QuickReadout::kFailed,
         1},
        {"link down", {link::Reply(link::LinkFailure::kLinkDown)}, QuickReadout::kStopped, 1},
        {"seven without tc=",
         std::vector<link::Reply>(7, link::Reply(std::string("spectr_acc crc"))),
         QuickReadout::kFailed, 7},
        {"errors then a reply",
         {link::Reply(std::string("info error crc")), link::Reply(link::LinkFailure::kNoReply),
          QuickReply(8, 0)},
         QuickReadout::kRead,
         3},
    };
    for (const Case& c : cases) {
        program.instrumentMode = state::kModeSpectrum;
        exchanger.calls.clear();
        size_t next = 0;
        exchanger.responder = [&](std::string_view) {
            return next < c.replies.size() ? c.replies[next++] : link::Reply();
        };
        // The count 6 in every channel gives away a failed readout that has written something.
        spectrum.record.channels.assign(kChannelBufferSize, 6);
        EXPECT_EQ(ReadQuickSpectrum(commands, spectrum, instrument, 0, 0), c.result) << c.name;
        EXPECT_EQ(exchanger.calls.size(), static_cast<size_t>(c.exchanges)) << c.name;
        if (c.result != QuickReadout::kRead) {
            EXPECT_EQ(spectrum.record.channels[10], 6u) << c.name;
        }
    }
    // The mode is set afresh for each case, so this looks at the last one: an error and a missing
    // reply did not change it.
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrum);
    exchanger.responder = [](std::string_view) {
        return link::Reply(link::LinkFailure::kLinkDown);
    };
    ReadQuickSpectrum(commands, spectrum, instrument, 0, 0);
    EXPECT_EQ(program.instrumentMode, state::kModeNone);
}

// At 1/8 each value covers a single channel, so the reply ends at channel 127 and the counts above
// it stay.
TEST_F(QuickReadoutTest, EachValueCoversItsChannelsOnly) {
    spectrum.record.channels.assign(kChannelBufferSize, 6);
    exchanger.Reply(QuickReply(8, 0));
    ASSERT_EQ(ReadQuickSpectrum(commands, spectrum, instrument, 3, 0), QuickReadout::kRead);
    EXPECT_EQ(spectrum.record.channels[127], 128u);
    EXPECT_EQ(spectrum.record.channels[128], 6u);  // beyond the 128 channels read
}

TEST_F(QuickReadoutTest, AFirstChannelFarUpStaysInsideTheBuffer) {
    // Channel 0xFF00 with eight channels to a value is the widest reply at a far start. Nothing
    // may be written past the end or make the buffer grow, and the reply still counts as read.
    exchanger.Reply(QuickReply(1, 0xFF00));
    EXPECT_EQ(ReadQuickSpectrum(commands, spectrum, instrument, 0, 0), QuickReadout::kRead);
    EXPECT_EQ(spectrum.record.channels.size(), kChannelBufferSize);
}

TEST_F(QuickReadoutTest, CalibrationOfTheReportedTemperatureComesIntoForce) {
    for (size_t j = 0; j < instrument.table.size(); ++j) {
        instrument.table[j].a = 10.0 * static_cast<double>(j);
        instrument.table[j].b = 3.0;
    }
    // 25 degrees lie a quarter of the way from 24 to 28, so a lies between 150 and 160 at 152.5.
    // Both neighbouring bands have a dFwhm of 2, so the width is 20 + 2 = 22.
    exchanger.Reply(QuickReply(8, 0));  // 25 degrees: band 15, between 24 and 28
    instrument.table[15].dFwhm = 2.0;
    instrument.table[16].dFwhm = 2.0;
    instrument.record.fwhm1 = 20.0f;
    ReadQuickSpectrum(commands, spectrum, instrument, 0, 0);
    EXPECT_DOUBLE_EQ(spectrum.calibration.a, 152.5);
    EXPECT_DOUBLE_EQ(spectrum.record.fwhm1, 22.0) << "the widths follow the calibration";
}

TEST(PostProcessFullSpectrum, CalibrationWidthsScalingAndTheBackgroundTable) {
    SpectrumState spectrum;
    link::InstrumentSettings instrument;
    for (auto& entry : instrument.table) {
        entry.dFwhm = 2.0;
    }
    instrument.table[TemperatureBand(30)].k1 = 1.0;
    instrument.record.fwhm1 = 20.0f;
    instrument.record.fwhm2 = 70.0f;
    // With every band marked as missing, the last check can show that only the band of 30 degrees
    // was filled.
    std::fill(std::begin(instrument.record.backgroundChannel),
              std::end(instrument.record.backgroundChannel), link::kMissingBackgroundChannel);
    spectrum.record.temperature = 30;
    spectrum.record.backgroundChannel = 40;
    for (uint32_t c = 0; c < 512; ++c) {
        // An uneven pattern, so that counts moved to other channels by the rescaling make a
        // difference.
        spectrum.record.channels[c] = c * c % 97;
    }

    instrument.record.scaleSpectrum = 0;
    // A copy, because the second half needs the same spectrum again, before any processing.
    SpectrumState unscaled = spectrum;
    PostProcessFullSpectrum(unscaled, instrument);
    EXPECT_DOUBLE_EQ(unscaled.record.fwhm1, 22.0);
    EXPECT_DOUBLE_EQ(unscaled.record.fwhm2, 72.0);
    EXPECT_EQ(unscaled.record.channels[100], 100u * 100u % 97u);
    EXPECT_EQ(instrument.record.backgroundChannel[TemperatureBand(30)], 40);

    instrument.record.scaleSpectrum = 1;
    std::vector<uint32_t> expected(spectrum.record.channels.begin(),
                                   spectrum.record.channels.begin() + 512);
    uint16_t expectedBackground = 40;
    // The expected counts come from ScaleSpectrum itself, so the test checks which factors and
    // which channels it is given, not its arithmetic.
    ScaleSpectrum(expected, 1.0, 0.0, &expectedBackground);
    PostProcessFullSpectrum(spectrum, instrument);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), spectrum.record.channels.begin()));
    EXPECT_EQ(spectrum.record.backgroundChannel, expectedBackground);
    // The table has to hold the rescaled background channel, replacing the 40 stored by the
    // unscaled run.
    EXPECT_EQ(instrument.record.backgroundChannel[TemperatureBand(30)],
              spectrum.record.backgroundChannel);
    EXPECT_EQ(instrument.record.backgroundChannel[0], link::kMissingBackgroundChannel);
}

}  // namespace
}  // namespace qarn::spectrum
