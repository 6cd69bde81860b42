/*
 * Checks the reply clean-up in three ways: worked cases, random texts and a file on disk.
 * CleanByTheRule is a slow model that removes one stretch and starts over; the worked cases run
 * through it as well, so the random test compares CleanReplyText with a model that is itself
 * checked. The file test repeats the chunked case through CleanReplyFile.
 */
#include "browser/reply_cleanup.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/peers/peer_process.h"

namespace qarn::browser {

namespace {

// The rule exactly as stated, rescanning from the start after each removal.
std::string CleanByTheRule(std::string text) {
    text = text.substr(0, text.find('\0'));
    size_t position = 0;
    for (;;) {
        // Starting two bytes on steps over the break that `position` stands on, which would
        // otherwise be found again at distance 0. A start past the end finds nothing, so an empty
        // text returns at once.
        const size_t found = text.find("\r\n", position + 2);
        if (found == std::string::npos) {
            return text;
        }
        // After a break the distance counts that CR LF too: 18 characters give 20 and go, 19 give
        // 21 and stay. The first line has no break before it, so 20 characters of its own still
        // go.
        if (found - position <= 20) {
            text.erase(position, found + 2 - position);
            position = 0;
        } else {
            position = found;
        }
    }
}

const std::string kXmlLine =
    "<?xml version=\"1.0\"?><methodResponse><params><param><value><string>ok</string>"
    "</value></param></params></methodResponse>";

// In the chunked case "1a" goes first; then the CR LF after "0" lies 3 bytes past the break behind
// the XML, so both breaks go with the "0" and the last CR LF stays.
TEST(ReplyCleanup, Cases) {
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"chunked body", "1a\r\n" + kXmlLine + "\r\n0\r\n\r\n", kXmlLine + "\r\n"},
        {"short line between long ones joins them",
         std::string(30, 'a') + "\r\nshort\r\n" + std::string(30, 'b') + "\r\n",
         std::string(30, 'a') + std::string(30, 'b') + "\r\n"},
        {"line of 18 goes, of 19 stays",
         std::string(30, 'a') + "\r\n" + std::string(18, 'x') + "\r\n" + std::string(30, 'a') +
             "\r\n" + std::string(19, 'y') + "\r\n" + std::string(30, 'c'),
         std::string(60, 'a') + "\r\n" + std::string(19, 'y') + "\r\n" + std::string(30, 'c')},
        {"first line of 20 goes with its break", std::string(20, 'f') + "\r\n" + kXmlLine,
         kXmlLine},
        {"first line of 21 stays", std::string(21, 'f') + "\r\n" + kXmlLine,
         std::string(21, 'f') + "\r\n" + kXmlLine},
        {"LF-only text is left alone", "a\nb\nc\n", "a\nb\nc\n"},
        {"text ends at a zero byte", kXmlLine + std::string("\0tail", 5), kXmlLine},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanReplyText(c.in), c.out) << c.what;
        EXPECT_EQ(CleanByTheRule(c.in), c.out) << c.what;
    }
}

TEST(ReplyCleanup, SameAsTheRuleOnRandomLayouts) {
    std::mt19937 random(12345);
    // Mostly letters, with stray CR and LF bytes so that breaks can form at the seams.
    const char pieces[] = {'a', 'b', 'a', 'b', 'a', 'b', '\r', '\n'};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int lines = static_cast<int>(random() % 12);
        for (int line = 0; line < lines; ++line) {
            // 0 to 29 bytes, so that stretches fall on both sides of the 18 and 20 limits.
            const int length = static_cast<int>(random() % 30);
            for (int i = 0; i < length; ++i) {
                text.push_back(pieces[random() % sizeof pieces]);
            }
            text += "\r\n";
        }
        ASSERT_EQ(CleanReplyText(text), CleanByTheRule(text)) << testing::PrintToString(text);
    }
}

TEST(ReplyCleanup, FileIsRewrittenInPlace) {
    ScratchFolder folder;
    const auto path = folder / "Data0.xml";
    WriteFileBytes(path, "1a\r\n" + kXmlLine + "\r\n0\r\n\r\n");
    ASSERT_TRUE(CleanReplyFile(path));
    EXPECT_EQ(ReadFileBytes(path), kXmlLine + "\r\n");
    EXPECT_FALSE(CleanReplyFile(folder / "missing.xml"));
}

}  // namespace

}  // namespace qarn::browser
