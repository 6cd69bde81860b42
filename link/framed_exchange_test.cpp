/*
 * Tests the framed exchange over two in-memory links and over a real pty with an instrument at its
 * far end. The scripted link releases the next reply when the CR LF piece of a request is written,
 * which lets a test leave chosen attempts unanswered; the flood link never stops sending. Some
 * tests call ReadReply directly on input queued beforehand, others run the whole of Exchange with
 * its retries. The sequence number ties them together: it starts at 0, and a reply that carries a
 * different one must be passed over.
 */
#include "link/framed_exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "link/checksum.h"
#include "link/instrument_port.h"
#include "link/pty_instrument.h"

namespace qarn::link {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// At 15 characters this is long enough for the reader to search for it in the input. The exchange
// keeps a reference to the name, so it has to outlive every exchange built on it.
const std::u16string kName = u"KV7711#00000000";

// A reply whose checksum is small enough to print in `digits` hex digits or fewer:
// the free text before "MODE=" is varied until it is.
std::string ReplyWithShortChecksum(std::string_view name, std::string_view payload, bool lower) {
    // About one checksum in 256 is below 0x100, so the open-ended loop ends after a few hundred
    // tries at most times.
    for (int salt = 0;; ++salt) {
        std::string head = std::string(name) + " t" + std::to_string(salt) +
                           " MODE=" + std::string(payload) + " CRC=";
        // The checksum runs from the first character of the name through "CRC=", the same span the
        // reader checks.
        const uint16_t crc = Crc16X25(head.data(), head.size());
        if (crc < 0x100) {
            char field[8];
            // No zero padding: a checksum of 0x4A gives the two-digit field "4A" or "4a".
            std::snprintf(field, sizeof field, lower ? "%x" : "%X", crc);
            return head + field + "\r\n";
        }
    }
}

std::string LowerChecksumField(std::string frame) {
    // Only the field after the last "CRC=" may change; the text before it is covered by the
    // checksum.
    const size_t at = frame.rfind("CRC=") + 4;
    for (size_t i = at; i < frame.size(); ++i) {
        frame[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(frame[i])));
    }
    return frame;
}

// The right checksum, written with a leading zero as a fifth digit.
std::string FiveDigitChecksum(std::string frame) {
    // The number stays the same, 1A2B becoming 01A2B, so only the limit of four digits can reject
    // it.
    frame.insert(frame.rfind("CRC=") + 4, "0");
    return frame;
}

// Plays back scripted input: one chunk per read, then nothing. Each request
// (its CR LF piece) may release the next scripted reply.
class ScriptedLink : public FrameLink {
  public:
    bool writable = true;
    std::deque<std::string> input;                 // read in order, a chunk per read
    std::deque<std::vector<std::string>> replies;  // per request: chunks that then arrive
    std::vector<std::string> writes;
    std::vector<Clock::time_point> writeTimes;
    size_t largestRead = 0;

    bool Write(const void* bytes, size_t count) override {
        // A down link records nothing, so `writes` holds successful writes only.
        if (!writable) {
            return false;
        }
        writes.emplace_back(static_cast<const char*>(bytes), count);
        writeTimes.push_back(Clock::now());
        // The line end completes a request. An empty entry in `replies` is used up like the others
        // and leaves that attempt without an answer.
        if (writes.back() == "\r\n" && !replies.empty()) {
            for (auto& chunk : replies.front()) {
                input.push_back(chunk);
            }
            replies.pop_front();
        }
        return true;
    }

    // Gives at most one chunk per call, so the borders between chunks decide where a reply is
    // split. A chunk larger than `capacity` stays at the front with its remainder.
    int Read(char* buffer, size_t capacity, int waitMs) override {
        largestRead = std::max(largestRead, capacity);
        if (input.empty()) {
            // Sleeping keeps the reader from spinning until its deadline; the 20 ms limit makes it
            // poll several times within a longer wait.
            std::this_thread::sleep_for(milliseconds(std::min(waitMs, 20)));
            return 0;
        }
        std::string& chunk = input.front();
        const size_t n = std::min(capacity, chunk.size());
        chunk.copy(buffer, n);
        chunk.erase(0, n);
        if (chunk.empty()) {
            input.pop_front();
        }
        return static_cast<int>(n);
    }
};

// Input that never stops and never holds a frame.
class FloodLink : public FrameLink {
  public:
    std::string pattern = "x";
    size_t delivered = 0;
    size_t largestRead = 0;

    bool Write(const void*, size_t) override { return true; }
    int Read(char* buffer, size_t capacity, int) override {
        largestRead = std::max(largestRead, capacity);
        const size_t n = std::min<size_t>(capacity, 64);
        for (size_t i = 0; i < n; ++i) {
            // `delivered` carries the position in the pattern from one read to the next, so a name
            // cut by a read border still continues correctly.
            buffer[i] = pattern[(delivered + i) % pattern.size()];
        }
        delivered += n;
        return static_cast<int>(n);
    }
};

TEST(FramedExchange, RequestFrameNamesTheInstrumentAndEndsInItsChecksum) {
    ScriptedLink link;
    FramedExchange exchange(link, kName);
    exchange.SetSequence(0x0001);
    EXPECT_EQ(exchange.RequestFrame("get_battery"),
              "KV7711#00000000 $0001 get_battery CRC=D366\r\n");
    exchange.SetSequence(0xBEEF);
    // The 22 characters are the 15 of the name and the 7 of " $BEEF ".
    EXPECT_EQ(exchange.RequestFrame("id").substr(0, 22), "KV7711#00000000 $BEEF ");
}

// One input script for ReadReply and its outcome. A positive result counts the terminating NUL:
// "id=g crc" has 8 characters and gives 9.
struct ReplyCase {
    const char* label;
    std::u16string name;
    std::vector<std::string> chunks;
    int expectedResult;  // > 0: valid; 0: prefix seen only; -1: nothing
    std::string payload;
};

std::vector<ReplyCase> ReplyCases() {
    const std::string good = ReplyFrame("KV7711#00000000", " ", "GET_BATTERY N=1A");
    std::vector<std::string> byteByByte;
    // One chunk per character makes the reader search again after every byte, with the frame
    // incomplete until the last.
    for (char ch : good) {
        byteByByte.emplace_back(1, ch);
    }
    // An echo has the right name but no "MODE=" before its "CRC=", so it is skipped and the search
    // goes on to the reply behind it.
    const std::string echo = "KV7711#00000000 $0000 get_battery CRC=1234\r\n";
    std::string bad = good;
    // The third character from the end is the last checksum digit, before CR LF. It is always
    // replaced by a different digit.
    bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
    // Result 0 means the name was seen but no valid frame followed; -1 means it was not seen. In
    // "$12 $ABCDE" the first dollar lacks four hexadecimal digits and the second has a fifth
    // character where a space should be, so neither is a sequence field and the reply counts. A
    // name under 8 characters is not searched for: the buffer must begin with the reply, and any
    // input at all counts as the name being seen, which is why "zz" before a short name gives 0.
    return {
        {"clean reply", kName, {good}, 21, "get_battery n=1a crc"},
        {"arriving byte by byte", kName, byteByByte, 21, "get_battery n=1a crc"},
        {"noise before the name", kName, {"\x7f\x01garbage\r\n", good}, 21, "get_battery n=1a crc"},
        {"echo of a request before the reply", kName, {echo + good}, 21, "get_battery n=1a crc"},
        {"lower-case checksum field",
         kName,
         {LowerChecksumField(good)},
         21,
         "get_battery n=1a crc"},
        {"short upper-case checksum field",
         kName,
         {ReplyWithShortChecksum("KV7711#00000000", "ID=G", false)},
         9,
         "id=g crc"},
        {"short lower-case checksum field",
         kName,
         {ReplyWithShortChecksum("KV7711#00000000", "ID=G", true)},
         9,
         "id=g crc"},
        {"checksum field of five digits", kName, {FiveDigitChecksum(good)}, 0, ""},
        {"wrong checksum", kName, {bad}, 0, ""},
        {"truncated, no line end", kName, {good.substr(0, good.size() - 2)}, 0, ""},
        {"reply for another name",
         kName,
         {ReplyFrame("KV7711#00000009", " ", "GET_BATTERY")},
         -1,
         ""},
        // The request's number here is 0000.
        {"reply carrying the request's sequence number",
         kName,
         {ReplyFrame("KV7711#00000000", " $0000 ", "GET_BATTERY N=1A")},
         21,
         "get_battery n=1a crc"},
        {"late reply to an earlier request, then the reply",
         kName,
         {ReplyFrame("KV7711#00000000", " $FFFF ", "GET_BATTERY N=19"),
          ReplyFrame("KV7711#00000000", " $0000 ", "GET_TEMPER TC=22DEG")},
         24,
         "get_temper tc=22deg crc"},
        {"late reply only",
         kName,
         {ReplyFrame("KV7711#00000000", " $00ab ", "GET_BATTERY")},
         0,
         ""},
        {"dollar text that is no sequence field",
         kName,
         {ReplyFrame("KV7711#00000000", " $12 $ABCDE ", "ID=G")},
         9,
         "id=g crc"},
        {"short name, clean reply",
         u"KV77",
         {ReplyFrame("KV77", " ", "INFO A=1")},
         13,
         "info a=1 crc"},
        {"short name, noise before the reply",
         u"KV77",
         {"zz" + ReplyFrame("KV77", " ", "INFO")},
         0,
         ""},
    };
}

TEST(FramedExchange, ReadReplyAcceptsOnlyValidReplies) {
    for (const auto& c : ReplyCases()) {
        SCOPED_TRACE(c.label);
        ScriptedLink link;
        for (const auto& chunk : c.chunks) {
            link.input.push_back(chunk);
        }
        // A new exchange for each case starts at sequence number 0, which the cases with a
        // sequence field rely on.
        FramedExchange exchange(link, c.name);
        char payload[kFrameBufferSize];
        // The filler shows that ReadReply writes the NUL itself: without one the string compared
        // below would run on into "#" characters.
        std::memset(payload, '#', sizeof payload);
        const int result = exchange.ReadReply(payload, sizeof payload, 150);
        if (c.expectedResult > 0) {
            ASSERT_EQ(result, c.expectedResult);
            EXPECT_EQ(std::string(payload), c.payload);
        } else {
            EXPECT_EQ(result, c.expectedResult);
        }
    }
}

TEST(FramedExchange, ReplyWithoutModeIsRejected) {
    // Built by hand: name, text and checksum, but no "MODE=" before "CRC=".
    std::string frame = "KV7711#00000000 get_battery n=1A CRC=";
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", Crc16X25(frame.data(), frame.size()));
    // A "MODE=" does follow, but after the checksum field. It must not be taken as part of the
    // frame, though the checksum is right; the name was seen, hence 0.
    frame += std::string(crc) + "\r\nMODE=x";
    ScriptedLink link;
    link.input.push_back(frame);
    FramedExchange exchange(link, kName);
    char payload[kFrameBufferSize];
    EXPECT_EQ(exchange.ReadReply(payload, sizeof payload, 150), 0);
}

TEST(FramedExchange, ThirdAttemptAfterTwoTimeoutsAdvancesTheCounterOnce) {
    ScriptedLink link;
    // The two empty entries let the first two attempts time out. The reply has no sequence field,
    // so its checksum and name are enough.
    link.replies = {{}, {}, {ReplyFrame("KV7711#00000000", " ", "GET_BATTERY N=1A")}};
    FramedExchange exchange(link, kName);
    exchange.SetSequence(0x0041);
    const std::string frame = exchange.RequestFrame("get_battery");

    auto reply = exchange.Exchange("get_battery", 100);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, "get_battery n=1a crc");
    // The attempts of one exchange share a number, so three of them move it by one, from 0x41 to
    // 0x42.
    EXPECT_EQ(exchange.Sequence(), 0x0042);

    // Three times the same frame, each as the text and then its line end 10 ms later.
    ASSERT_EQ(link.writes.size(), 6u);
    // Each attempt makes two writes: the body at the even index and its line end at the odd one.
    for (size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(link.writes[i], frame.substr(0, frame.size() - 2));
        EXPECT_EQ(link.writes[i + 1], "\r\n");
        EXPECT_GE(link.writeTimes[i + 1] - link.writeTimes[i], milliseconds(10));
    }
}

TEST(FramedExchange, FailureMovesTheCounterOnAndStopsAtAWriteError) {
    ScriptedLink silent;
    FramedExchange exchange(silent, kName);
    exchange.SetSequence(7);
    const std::string frame = exchange.RequestFrame("id");
    EXPECT_FALSE(exchange.Exchange("id", 50).has_value());
    ASSERT_EQ(silent.writes.size(), 6u);
    for (size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(silent.writes[i], frame.substr(0, frame.size() - 2));  // retried as it was
    }
    // Giving up also uses up the number, so an answer to this request that comes later no longer
    // matches.
    EXPECT_EQ(exchange.Sequence(), 8);

    ScriptedLink down;
    down.writable = false;
    FramedExchange onDown(down, kName);
    const auto start = Clock::now();
    EXPECT_FALSE(onDown.Exchange("id", 2000).has_value());
    // A failed write ends the exchange at once. Waiting out even one of the 2000 ms timeouts would
    // break this limit.
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

TEST(FramedExchange, AFailureSaysWhetherTheLinkIsDownOrNoReplyCame) {
    ScriptedLink silent;
    FramedExchange exchange(silent, kName);
    // The link accepts every write but never answers, so all three attempts run to their 20 ms
    // limit.
    const Reply timedOut = exchange.Exchange("id", 20);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.Failure(), LinkFailure::kNoReply);
    EXPECT_STREQ(FailureText(timedOut.Failure()), "no reply");

    ScriptedLink down;
    down.writable = false;
    FramedExchange onDown(down, kName);
    // Here the first write fails, which must be told apart from silence: the caller gets kLinkDown
    // without any wait for input.
    const Reply lost = onDown.Exchange("id", 20);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.Failure(), LinkFailure::kLinkDown);
    EXPECT_TRUE(down.writes.empty()) << "no retry once the link is down";
}

TEST(FramedExchange, LateReplyToAFailedRequestIsNotTakenForTheNext) {
    ScriptedLink link;
    // get_battery goes unanswered three times; its reply comes while get_temper waits.
    link.replies = {{},
                    {},
                    {},
                    {ReplyFrame("KV7711#00000000", " $0007 ", "GET_BATTERY N=19"),
                     ReplyFrame("KV7711#00000000", " $0008 ", "GET_TEMPER TC=22DEG")}};
    FramedExchange exchange(link, kName);
    exchange.SetSequence(7);
    // Three unanswered attempts under number 7 use up the three empty entries and leave the number
    // at 8.
    EXPECT_FALSE(exchange.Exchange("get_battery", 50).has_value());
    // Both frames arrive for this request. The one with $0007 has a good checksum but the wrong
    // number and is passed over; the one with $0008 is accepted.
    EXPECT_EQ(exchange.Exchange("get_temper", 200), "get_temper tc=22deg crc");
    EXPECT_EQ(exchange.Sequence(), 9);
}

TEST(FramedExchange, CounterWrapsAfterFFFF) {
    ScriptedLink link;
    link.replies = {{ReplyFrame("KV7711#00000000", " ", "ID=G")}};
    FramedExchange exchange(link, kName);
    exchange.SetSequence(0xFFFF);
    ASSERT_TRUE(exchange.Exchange("id", 200).has_value());
    // The number is 16 bits wide, so 0xFFFF plus one is 0, which still fits the four digits of the
    // field.
    EXPECT_EQ(exchange.Sequence(), 0);
}

TEST(FramedExchange, FloodWithoutAFrameNeverOverrunsAndEndsAtTheTimeout) {
    // The first pattern never contains the name; the second repeats it every 25 characters but
    // never holds "CRC=", so no frame is ever complete.
    for (std::string pattern : {"x", "KV7711#00000000 MODE=abc "}) {
        SCOPED_TRACE(pattern);
        FloodLink link;
        link.pattern = pattern;
        FramedExchange exchange(link, kName);
        char payload[kFrameBufferSize];
        const auto start = Clock::now();
        const int result = exchange.ReadReply(payload, sizeof payload, 300);
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(result, pattern == "x" ? -1 : 0);
        // Once the buffer is full the reader sleeps until its deadline, so a flood cannot end the
        // wait early.
        EXPECT_GE(elapsed, milliseconds(300));
        EXPECT_LT(elapsed, milliseconds(3000));
        // One of the 5000 bytes stays free for the NUL. Reads of 64 bytes fill the other 4999 as
        // 78 full reads and a last one of 7.
        EXPECT_LE(link.delivered, kFrameBufferSize - 1);
        EXPECT_LE(link.largestRead, kFrameBufferSize - 1);
    }
}

// The whole path over a real pty: port, framing, an instrument at the far end.
TEST(FramedExchange, ExchangesWithAnInstrumentOverAPty) {
    // Guards `seen`, which the instrument's handler writes and the test reads after the exchange.
    std::mutex seenMutex;
    std::string seen;
    PtyInstrument instrument([&](std::string_view request) {
        std::lock_guard lock(seenMutex);
        seen = std::string(request);
        return ReplyFrame("KV7711#00000000", " ", "get_battery n=55");
    });
    state::ProgramState program;
    CInstrumentPort port(program);
    ASSERT_TRUE(port.ConnectDirect(instrument.Path()));
    FramedExchange exchange(port, kName);
    // Number 1 gives the same frame as the request frame test, so the text received at the far end
    // can be compared in full, checksum included.
    exchange.SetSequence(1);
    auto reply = exchange.Exchange("get_battery", 2000);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, "get_battery n=55 crc");
    std::lock_guard lock(seenMutex);
    // The body and the line end were written separately, yet the handler is given them as one
    // request.
    EXPECT_EQ(seen, "KV7711#00000000 $0001 get_battery CRC=D366\r\n");
}

TEST(FramedExchange, PortThatDisappearsMidReadFailsWithinTheTimeout) {
    PtyInstrument instrument([](std::string_view) {
        // Half a reply, then the adapter is pulled out.
        return std::string("KV7711#00000000 MODE=get_bat");
    });
    state::ProgramState program;
    CInstrumentPort port(program);
    ASSERT_TRUE(port.ConnectDirect(instrument.Path()));
    FramedExchange exchange(port, kName);
    std::thread pull([&] {
        // Closing only after a request has arrived makes the port vanish while the exchange waits
        // for the reply, not before its first write.
        while (instrument.Requests() == 0) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        // Leaves time for the half reply to come through; it holds the name but no "CRC=", so the
        // reader keeps waiting.
        std::this_thread::sleep_for(milliseconds(50));
        instrument.Close();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(exchange.Exchange("get_battery", 5000).has_value());
    // The thread uses `instrument` by reference and must be joined before either goes out of
    // scope.
    pull.join();
    // Far less than the three full timeouts: the dead port ends the exchange.
    EXPECT_LT(Clock::now() - start, milliseconds(5000));
    // A link that is down returns before the number is moved on, unlike an exchange that runs out
    // of attempts.
    EXPECT_EQ(exchange.Sequence(), 0);
    EXPECT_FALSE(exchange.Exchange("id", 5000).has_value());
}

}  // namespace

}  // namespace qarn::link
