/*
 * Checks request parsing against a table of good and bad lines, and reply building against the
 * exact text and a recomputed checksum. Requests are framed here by a local helper, so parsing is
 * not tested against frame.cpp's own builder.
 */
#include "tools/emulator/frame.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "link/checksum.h"

namespace qarn::emulator {

namespace {

const std::string kName = "KV7711#00000001";

// A request as the program frames it, without its CR LF.
std::string Framed(const std::string& name, const std::string& body) {
    std::string frame = name + body + " CRC=";
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", link::Crc16X25(frame.data(), frame.size()));
    return frame + crc;
}

TEST(Frame, ParsesRequestsAsTheProgramSendsThem) {
    struct Case {
        std::string line;
        FrameStatus status;
        uint16_t sequence;
        std::string command;
    };
    std::string good = Framed(kName, " $0001 get_battery");
    std::string damaged = good;
    // Swaps the last digit for another valid hex digit, so the line still parses and fails on the
    // checksum alone.
    damaged.back() = damaged.back() == '0' ? '1' : '0';
    // The trailing space in "put_sound on " must survive parsing. The "$01" line has a correct
    // checksum but fails on layout, because position 6 after the name holds "d" where a space is
    // due.
    const std::vector<Case> cases = {
        {good, FrameStatus::Ok, 1, "get_battery"},
        {Framed(kName, " $FFFF put_sound on "), FrameStatus::Ok, 0xFFFF, "put_sound on "},
        {"\x01noise" + Framed(kName, " $0A0B info scale=3 chan=1BF"), FrameStatus::Ok, 0x0A0B,
         "info scale=3 chan=1BF"},
        {damaged, FrameStatus::BadChecksum, 0, ""},
        {Framed("KV7711#00000002", " $0001 id"), FrameStatus::OtherName, 0, ""},
        {kName + " $0001 id", FrameStatus::Malformed, 0, ""},
        {Framed(kName, " $01 id"), FrameStatus::Malformed, 0, ""},
        {"garbage", FrameStatus::Malformed, 0, ""},
    };
    for (const Case& c : cases) {
        Request request;
        EXPECT_EQ(ParseRequest(c.line, kName, request), c.status) << c.line;
        // Other outcomes leave the request untouched, so the last two columns of those rows are
        // not compared.
        if (c.status == FrameStatus::Ok) {
            EXPECT_EQ(request.sequence, c.sequence);
            EXPECT_EQ(request.command, c.command);
        }
    }
}

TEST(Frame, ReplyChecksumCoversNameToCrcEquals) {
    std::string reply = BuildReply(kName, 0x12, "get_battery n=8");
    // 43 is 15 for the name, 7 for " $0012 ", 5 for "MODE=", 15 for the payload and 1 for the
    // space before "CRC=".
    ASSERT_EQ(reply.substr(0, 43), "KV7711#00000001 $0012 MODE=get_battery n=8 ");
    size_t crc = reply.find("CRC=");
    ASSERT_NE(crc, std::string::npos);
    EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n");
    unsigned value = static_cast<unsigned>(std::stoul(reply.substr(crc + 4, 4), nullptr, 16));
    EXPECT_EQ(value, link::Crc16X25(reply.data(), crc + 4));
    // 0x0101 flips one bit in the second and one in the fourth digit, as 1234 would become 1335.
    // The text up to "CRC=" must stay the same.
    std::string damaged = BuildReply(kName, 0x12, "get_battery n=8", 0x0101);
    EXPECT_NE(damaged, reply);
    EXPECT_EQ(damaged.substr(0, crc + 4), reply.substr(0, crc + 4));
}

}  // namespace

}  // namespace qarn::emulator
