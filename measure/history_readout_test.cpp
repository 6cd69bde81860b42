// The history readout: reply blocks parsed, words collected into the buffer,
// records decoded, and the exchanges of a readout with every way a reply can
// go wrong.

#include "measure/history_readout.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "link/commands.h"
#include "link/scripted_exchanger.h"

namespace qarn::measure {

namespace {

// A record of kinds 3 and 4: time 0x012345 minutes, 'A', first value 96
// (short float E 0x86, S|M1 0x40; kept in hundredths), second value 0.75.
const std::vector<uint8_t> kShortAlarm = {0x45, 0x23, 0x01, 'A', 0x40, 0x86, 0x40, 0x7F};
// A record of kind 8: time 0x2F1A3B4C seconds, number 7, 'F', first value
// 0.75, second value -3.0000615119934082 (fraction 0x400102), each stored as
// sign and high fraction, exponent, low fraction, middle fraction.
const std::vector<uint8_t> kLongValues = {0x4C, 0x3B, 0x1A, 0x2F, 0x07, 0x00, 0x00, 'F',
                                          0x40, 0x7F, 0x00, 0x00, 0xC0, 0x81, 0x02, 0x01};

// Whole copies only, so the caller controls the overshoot: 5001 short records of 8 bytes make 40
// 008 bytes, one record more than the buffer takes.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& record, int times) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

// A full record of zeros has event code 0 and therefore ends a history: 8 bytes are enough in the
// short layout, 16 in the long one.
std::vector<uint8_t> Zeros(size_t count) {
    return std::vector<uint8_t>(count, 0);
}

// The first argument is taken by value, so the shared record constants stay unchanged and calls
// can be nested.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A reply payload of block `index` holding `bytes` as words, low byte first.
std::string Block(uint32_t index, const std::vector<uint8_t>& bytes) {
    // The longest head is 17 characters, eight index digits and a space, 27 bytes with the
    // terminator.
    char head[40];
    std::snprintf(head, sizeof head, "read_history blk=%x ", index);
    std::string payload = head;
    // Bytes go out in pairs; an odd last byte would be left out, so callers pass even counts.
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        char word[8];
        // The high byte is printed first: the bytes 45 23 become "2345 ". The trailing space is
        // required, since the parser checks it as the fifth character of each word.
        std::snprintf(word, sizeof word, "%02x%02x ", bytes[at + 1], bytes[at]);
        payload += word;
    }
    // The parser looks for "crc" to find where the words stop; without it the block would be
    // refused as kBadWord.
    return payload + "crc";
}

// Takes the bytes from `from` up to but not including `to`, which must not exceed the size.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return {bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to)};
}

TEST(HistoryRecords, DecodesBothLayouts) {
    const auto shortEntries = DecodeRecords(kShortAlarm, RecordLayout::kShort, 1);
    ASSERT_EQ(shortEntries.size(), 1u);
    EXPECT_EQ(shortEntries[0].code, 'A');
    // The short layout counts minutes in three bytes, low byte first: 0x012345 is 74 565 minutes,
    // or 4 473 900 seconds. The entry holds seconds for both layouts.
    EXPECT_EQ(shortEntries[0].time, 0x012345 * 60);
    // Only the first value of the short layout is scaled: 96 hundredths become 0.96, while the
    // second value comes through as stored.
    EXPECT_DOUBLE_EQ(shortEntries[0].first, 0.96);
    EXPECT_DOUBLE_EQ(shortEntries[0].second, 0.75);

    const auto longEntries = DecodeRecords(kLongValues, RecordLayout::kLong, 1);
    ASSERT_EQ(longEntries.size(), 1u);
    EXPECT_EQ(longEntries[0].code, 'F');
    // The long layout already stores seconds, so nothing is multiplied here.
    EXPECT_EQ(longEntries[0].time, 0x2F1A3B4C);
    EXPECT_DOUBLE_EQ(longEntries[0].first, 0.75);
    EXPECT_DOUBLE_EQ(longEntries[0].second, -3.0000615119934082);
}

// Times count from the start of 1999. The second case is 74 565 minutes, which is 51 days and 1125
// minutes, hence 21 February at 18:45.
TEST(HistoryRecords, EveryTimeTheFieldsHoldIsADate) {
    struct Case {
        // Needs 64 bits: the largest four-byte time does not fit a signed 32-bit integer.
        int64_t seconds;
        const char* shown;
    } cases[] = {
        {0, "1999-01-01 00:00:00"},
        {0x012345 * 60, "1999-02-21 18:45:00"},
        {0xFFFFFFLL * 60, "2030-11-24 20:15:00"},  // the largest time of kinds 3 and 4
        {0xFFFFFFFFLL, "2135-02-07 06:28:15"},     // the largest time of kind 8
    };
    for (const Case& c : cases) {
        const QDateTime time = HistoryDateTime(c.seconds);
        ASSERT_TRUE(time.isValid()) << c.shown;
        EXPECT_EQ(time.toString("yyyy-MM-dd HH:mm:ss").toStdString(), c.shown);
    }
}

TEST(HistoryRecords, BufferEndsAtTheFirstZeroCodeAndNeverOverflows) {
    struct Case {
        const char* name;
        RecordLayout layout;
        std::vector<uint8_t> bytes;
        // False for the full cases too: running out of room is not the same as meeting a record
        // with code 0.
        bool ended;
        // Complete records before the end; a trailing part is not counted, so 12 bytes in the
        // short layout give 1. The case with '1' in byte 7 gives 0 because it is half a long
        // record, and it must not end the buffer although byte 3, the short layout's code, is
        // zero.
        size_t records;
    } cases[] = {
        {"empty history", RecordLayout::kShort, Zeros(8), true, 0},
        {"two records, then the end", RecordLayout::kShort, Join(Repeat(kShortAlarm, 2), Zeros(8)),
         true, 2},
        // A zero elsewhere than in the code byte ends nothing.
        {"zero time and values", RecordLayout::kShort, {0, 0, 0, '1', 0, 0, 0, 0}, false, 1},
        {"a record cut short", RecordLayout::kShort, Join(kShortAlarm, Slice(kShortAlarm, 0, 4)),
         false, 1},
        {"long records", RecordLayout::kLong, Join(Repeat(kLongValues, 3), Zeros(16)), true, 3},
        {"long code is byte 7", RecordLayout::kLong, Join(Zeros(7), {'1'}), false, 0},
        {"bytes after the end are dropped", RecordLayout::kShort,
         Join(Join(kShortAlarm, Zeros(8)), kShortAlarm), true, 1},
        {"full, short", RecordLayout::kShort, Repeat(kShortAlarm, 5001), false, 5000},
        {"full, long", RecordLayout::kLong, Repeat(kLongValues, 2501), false, 2500},
    };
    for (const Case& c : cases) {
        HistoryBuffer buffer(c.layout);
        // Rebuilds the words as the parser delivers them: 45 23 becomes 0x2345. The loop goes on
        // after the end or a full buffer on purpose, so that the surplus words test that Append
        // ignores them.
        for (size_t at = 0; at + 1 < c.bytes.size(); at += 2)
            buffer.Append(static_cast<uint16_t>(c.bytes[at] | (c.bytes[at + 1] << 8)));
        EXPECT_EQ(buffer.Ended(), c.ended) << c.name;
        EXPECT_EQ(buffer.RecordCount(), c.records) << c.name;
        EXPECT_LE(buffer.Bytes().size(), HistoryBuffer::kCapacity) << c.name;
        // Decoding must agree with the buffer's own count, so the ending zero record yields no
        // entry.
        EXPECT_EQ(DecodeHistory(buffer).size(), c.records) << c.name;
    }
}

// A reply with an index but no words parses as a block; refusing it is left to ReadHistory, which
// turns it into kEmptyBlock. The nine-digit index is all hexadecimal but exceeds 32 bits, so it
// counts as no index.
TEST(HistoryReadout, ParsesABlockReply) {
    struct Case {
        const char* payload;
        // Empty when a block is expected; when set, the index and words of the case are not looked
        // at.
        std::optional<HistoryFailure> failure;
        uint32_t index;
        std::vector<uint16_t> words;
    } cases[] = {
        {"read_history blk=0 0001 ffff a0b1 crc", {}, 0, {0x0001, 0xFFFF, 0xA0B1}},
        {"read_history blk=1f crc", {}, 0x1F, {}},
        // Text after the last whole word is left, as the count of words says.
        {"read_history blk=2 0001 12 crc", {}, 2, {0x0001}},
        {"read_history error crc", HistoryFailure::kErrorReply, 0, {}},
        {"search_gn crc", HistoryFailure::kNotHistory, 0, {}},
        {"read_history 0001 crc", HistoryFailure::kNoBlockIndex, 0, {}},
        {"read_history blk= 0001 crc", HistoryFailure::kNoBlockIndex, 0, {}},
        {"read_history blk=xy 0001 crc", HistoryFailure::kNoBlockIndex, 0, {}},
        {"read_history blk=123456789 0001 crc", HistoryFailure::kNoBlockIndex, 0, {}},
        {"read_history blk=0", HistoryFailure::kNoBlockIndex, 0, {}},
        {"read_history blk=0 0001 00g2 crc", HistoryFailure::kBadWord, 0, {}},
        {"read_history blk=0 00010002 crc", HistoryFailure::kBadWord, 0, {}},
        {"read_history blk=0 0001 0002 ", HistoryFailure::kBadWord, 0, {}},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseHistoryBlock(c.payload);
        if (c.failure) {
            // Asserted rather than expected, because std::get on the wrong alternative throws.
            ASSERT_TRUE(std::holds_alternative<HistoryFailure>(parsed)) << c.payload;
            EXPECT_EQ(std::get<HistoryFailure>(parsed), *c.failure) << c.payload;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<HistoryBlock>(parsed)) << c.payload;
        EXPECT_EQ(std::get<HistoryBlock>(parsed).index, c.index) << c.payload;
        EXPECT_EQ(std::get<HistoryBlock>(parsed).words, c.words) << c.payload;
    }
}

// One scripted reply: a payload, or an exchange that failed for `failure`.
struct Step {
    // Empty stands for a failed exchange, so a script cannot express a reply that arrived with no
    // text.
    std::string payload;
    link::LinkFailure failure = link::LinkFailure::kNoReply;
};
// A step without payload, which makes the responder return the failure.
Step Lost(link::LinkFailure failure = link::LinkFailure::kNoReply) {
    return {"", failure};
}

// Plays a list of steps to ReadHistory through a scripted exchanger. Members last for a whole
// test, so a test that runs several scripts has to clear the recorded calls between them.
class Readout : public ::testing::Test {
  protected:
    HistoryReadout Run(const std::vector<Step>& steps, int kind = state::kKindGamma) {
        program.instrumentKind = kind;
        // The steps are captured by value because the responder stays in the exchanger after Run
        // returns.
        exchanger.responder = [this, steps](std::string_view) -> link::Reply {
            // The exchanger has already recorded the current call, so the first call picks step 0.
            const size_t at = exchanger.calls.size() - 1;
            // A readout that asks for more than the script holds gets no replies and gives up
            // after three tries instead of looping.
            if (at >= steps.size())
                return link::LinkFailure::kNoReply;
            if (steps[at].payload.empty())
                return steps[at].failure;
            return steps[at].payload;
        };
        link::InstrumentCommands commands(exchanger, program, [](int) {});
        return ReadHistory(commands, kind);
    }

    state::ProgramState program;
    link::ScriptedExchanger exchanger;
};

// The alarm record in two blocks cut in the middle of a record, then the end.
const std::vector<uint8_t> kTwoAlarms = Join(Repeat(kShortAlarm, 2), Zeros(8));
// Twelve bytes are the first record and half of the second, so the two entries come out only if
// the buffer carries the half over to the next block.
const std::string kFirstHalf = Block(0, Slice(kTwoAlarms, 0, 12));
const std::string kSecondHalf = Block(1, Slice(kTwoAlarms, 12, 24));

// Each case follows the retry count. With two losses before each of two blocks there are four
// losses and six exchanges, which passes only because a taken block resets the count. Three
// repeats need four exchanges, since the first delivery is taken. Block 3 after one taken block is
// beyond index 2 and fails without a retry.
TEST_F(Readout, ExchangesOfAReadout) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<HistoryFailure> failure;
        size_t entries;
        // Includes the failed exchanges, so it also shows whether a failure was retried or ended
        // the readout at once.
        int exchanges;
    } cases[] = {
        {"empty history", {{Block(0, Zeros(128))}}, {}, 0, 1},
        {"records across blocks", {{kFirstHalf}, {kSecondHalf}}, {}, 2, 2},
        {"blocks numbered from 1",
         {{Block(1, Slice(kTwoAlarms, 0, 12))}, {Block(2, Slice(kTwoAlarms, 12, 24))}},
         {},
         2,
         2},
        {"a repeated block is asked again", {{kFirstHalf}, {kFirstHalf}, {kSecondHalf}}, {}, 2, 3},
        {"two error replies, then the block",
         {{"read_history error crc"}, {"error crc"}, {kFirstHalf}, {kSecondHalf}},
         {},
         2,
         4},
        {"two lost replies, then the block",
         {Lost(), Lost(), {kFirstHalf}, {kSecondHalf}},
         {},
         2,
         4},
        {"each block has its own three tries",
         {Lost(), Lost(), {kFirstHalf}, Lost(), Lost(), {kSecondHalf}},
         {},
         2,
         6},
        {"three lost replies",
         {{kFirstHalf}, Lost(), Lost(), Lost()},
         HistoryFailure::kNoReply,
         0,
         4},
        {"the link went down",
         {Lost(), Lost(), Lost(link::LinkFailure::kLinkDown)},
         HistoryFailure::kLinkDown,
         0,
         3},
        {"three error replies",
         {{"error crc"}, {"error crc"}, {"error crc"}},
         HistoryFailure::kErrorReply,
         0,
         3},
        {"three repeats",
         {{kFirstHalf}, {kFirstHalf}, {kFirstHalf}, {kFirstHalf}},
         HistoryFailure::kBlockRepeated,
         0,
         4},
        {"blocks without words",
         {{Block(0, {})}, {Block(0, {})}, {Block(0, {})}},
         HistoryFailure::kEmptyBlock,
         0,
         3},
        {"a block skipped",
         {{kFirstHalf}, {Block(3, Zeros(8))}},
         HistoryFailure::kBlockSkipped,
         0,
         2},
        {"another reply", {{kFirstHalf}, {"search_gn crc"}}, HistoryFailure::kNotHistory, 0, 2},
        {"a malformed word",
         {{kFirstHalf}, {"read_history blk=1 00x0 crc"}},
         HistoryFailure::kBadWord,
         0,
         2},
        {"no block index", {{"read_history 0000 crc"}}, HistoryFailure::kNoBlockIndex, 0, 1},
    };
    for (const Case& c : cases) {
        // Step numbers come from the number of recorded calls; without this the next case would
        // start in the middle of its script or past it.
        exchanger.calls.clear();
        const HistoryReadout readout = Run(c.steps);
        EXPECT_EQ(readout.failure, c.failure) << c.name;
        EXPECT_EQ(readout.entries.size(), c.entries) << c.name;
        EXPECT_EQ(readout.exchanges, c.exchanges) << c.name;
        // A retry sends the same command as a first try: the instrument is not told which block is
        // wanted.
        for (const std::string& command : exchanger.Commands())
            ASSERT_EQ(command, "read_history") << c.name;
        for (const auto& call : exchanger.calls)
            ASSERT_EQ(call.timeoutMs, 2000) << c.name;
    }
}

TEST_F(Readout, EntriesComeInTheInstrumentsOrder) {
    std::vector<uint8_t> bytes = kShortAlarm;
    std::vector<uint8_t> on = kShortAlarm;
    // Raises the low byte of the minutes from 0x45 to 0x46, which is 60 seconds in the decoded
    // entry.
    on[0] = 0x46;  // a minute later
    on[3] = '1';
    std::vector<uint8_t> unknown = kShortAlarm;
    unknown[3] = 'X';
    // Three records and the ending zeros fit one block of 32 bytes, so a single exchange is
    // enough.
    bytes = Join(Join(Join(bytes, on), unknown), Zeros(8));
    const HistoryReadout readout = Run({{Block(0, bytes)}});
    ASSERT_FALSE(readout.failure);
    ASSERT_EQ(readout.entries.size(), 3u);
    EXPECT_EQ(readout.entries[0].code, 'A');
    EXPECT_EQ(readout.entries[1].code, '1');
    EXPECT_EQ(readout.entries[1].time, readout.entries[0].time + 60);
    EXPECT_EQ(readout.entries[2].code, 'X');  // the rows leave it out, the readout keeps it
}

// Both layouts fill the same 40 000 bytes, which makes 5000 short or 2500 long records. Running
// full is a success with a flag, not a failure.
TEST_F(Readout, AFullBufferStopsTheReadoutAndKeepsItsRecords) {
    for (const auto& [kind, record, records] :
         {std::tuple{state::kKindGammaNeutron, kShortAlarm, size_t{5000}},
          std::tuple{state::kKindGm, kLongValues, size_t{2500}}}) {
        // The block index is derived from the call count. Left at 313 from the first kind, it
        // would make the second readout start with index 313 and fail as kBlockSkipped.
        exchanger.calls.clear();
        // An instrument whose history never ends: 64 words a block.
        exchanger.responder = [this, record = record](std::string_view) -> link::Reply {
            // 128 bytes hold exactly 16 short or 8 long records, so every block starts at a record
            // boundary.
            return Block(static_cast<uint32_t>(exchanger.calls.size() - 1),
                         Repeat(record, static_cast<int>(128 / record.size())));
        };
        link::InstrumentCommands commands(exchanger, program, [](int) {});
        program.instrumentKind = kind;
        const HistoryReadout readout = ReadHistory(commands, kind);
        EXPECT_FALSE(readout.failure) << kind;
        EXPECT_TRUE(readout.bufferFull) << kind;
        EXPECT_EQ(readout.entries.size(), records) << kind;
        // 312 blocks give 39 936 bytes; the 313th supplies the missing 64 and its other 64 are
        // dropped.
        EXPECT_EQ(readout.exchanges, (40000 + 127) / 128) << kind;  // the last block half used
        // All records sent are equal, so a last entry that was cut or overwritten at the buffer's
        // edge would differ from the first.
        EXPECT_EQ(readout.entries.back(), readout.entries.front()) << kind;
    }
}

}  // namespace

}  // namespace qarn::measure
