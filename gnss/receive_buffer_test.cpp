/*
 * Feeds a ReceiveBuffer byte strings as separate reads would deliver them, then checks which
 * sentences come out, in what order, and how many bytes stay behind.
 */
#include "gnss/receive_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qarn::gnss {

namespace {

void Feed(ReceiveBuffer& buffer, const std::string& bytes) {
    auto space = buffer.FreeSpace();
    // A failed ASSERT leaves only Feed, before anything is copied; the calling test goes on.
    ASSERT_LE(bytes.size(), space.size());
    std::copy(bytes.begin(), bytes.end(), space.begin());
    buffer.Commit(bytes.size());
}

TEST(ReceiveBuffer, DropsNoiseBeforeTheDollarAndLowersTheSentence) {
    ReceiveBuffer buffer;
    // The noise has a CR LF of its own, which must not count as the end of a sentence. The "g" is
    // no hexadecimal digit, so the escape ends after 01.
    Feed(buffer, "\x01garbage,A,\r\n$GPRMC,1,A,2\r\n");
    EXPECT_EQ(buffer.NextSentence(), "$gprmc,1,a,2\r");
    EXPECT_EQ(buffer.NextSentence(), std::nullopt);
    EXPECT_EQ(buffer.Size(), 0u);  // the LF went with the search for the next "$"
}

TEST(ReceiveBuffer, SentenceSplitOverReadsComesOutOnceItsLineEndArrives) {
    ReceiveBuffer buffer;
    Feed(buffer, "$GPRMC,123519,A,48");
    EXPECT_EQ(buffer.NextSentence(), std::nullopt);
    Feed(buffer, "07.038,N\r");
    EXPECT_EQ(buffer.NextSentence(), std::nullopt);  // CR alone is no line end
    Feed(buffer, "\n$GPGGA");
    EXPECT_EQ(buffer.NextSentence(), "$gprmc,123519,a,4807.038,n\r");
    EXPECT_EQ(buffer.NextSentence(), std::nullopt);
    EXPECT_EQ(buffer.Size(), 6u);  // "$GPGGA" waits for the rest
}

TEST(ReceiveBuffer, SentencesOfOneReadComeOutInOrder) {
    ReceiveBuffer buffer;
    // Without a "*" there is no checksum to fail, so these short sentences pass.
    Feed(buffer, "$A\r\n$B\r\n$C\r\n");
    EXPECT_EQ(buffer.NextSentence(), "$a\r");
    EXPECT_EQ(buffer.NextSentence(), "$b\r");
    EXPECT_EQ(buffer.NextSentence(), "$c\r");
    EXPECT_EQ(buffer.NextSentence(), std::nullopt);
}

TEST(ReceiveBuffer, BytesWithoutDollarAreDropped) {
    ReceiveBuffer buffer;
    Feed(buffer, "no sentence here\r\n");
    EXPECT_EQ(buffer.NextSentence(), std::nullopt);
    EXPECT_EQ(buffer.Size(), 0u);
}

TEST(ReceiveBuffer, FullBufferWithoutLineEndIsEmptiedAndWorksOn) {
    ReceiveBuffer buffer;
    // "$" and 999 letters make exactly kCapacity bytes, leaving no room for a line end to arrive.
    Feed(buffer, "$" + std::string(ReceiveBuffer::kCapacity - 1, 'x'));
    EXPECT_TRUE(buffer.FreeSpace().empty());
    EXPECT_EQ(buffer.NextSentence(), std::nullopt);
    EXPECT_EQ(buffer.Size(), 0u);
    Feed(buffer, "$GPRMC\r\n");
    EXPECT_EQ(buffer.NextSentence(), "$gprmc\r");
}

TEST(ReceiveBuffer, SentenceWhoseChecksumFailsIsDropped) {
    // The example with one digit of its longitude changed (11.5 to 91.5 degrees) under the
    // example's checksum, then checksum fields that are damaged themselves.
    const char* const dropped[] = {
        "$GPRMC,123519,A,4807.038,N,09131.000,E,022.4,084.4,230394,003.1,W*6A",
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6",
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6AB",
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6G",
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*",
    };
    for (const char* sentence : dropped) {
        ReceiveBuffer buffer;
        // In the first row "0" became "9", which changes the exclusive or by 0x09, from 6A to 63,
        // so the sent 6A no longer holds. The sentence behind it has the right checksum, 4B, and
        // must come out of the same NextSentence call that skips the damaged one.
        Feed(buffer, std::string(sentence) + "\r\n$GPGGA,1*4B\r\n");
        EXPECT_EQ(buffer.NextSentence(), "$gpgga,1*4b\r") << sentence;
        EXPECT_EQ(buffer.NextSentence(), std::nullopt);
    }
}

TEST(ReceiveBuffer, ChecksumOfEitherCaseHolds) {
    ReceiveBuffer buffer;
    Feed(buffer,
         "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a\r\n"
         "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
    // Both come out alike because lower-casing also reaches the checksum digits, after the check.
    EXPECT_EQ(buffer.NextSentence(),
              "$gprmc,123519,a,4807.038,n,01131.000,e,022.4,084.4,230394,003.1,w*6a\r");
    EXPECT_EQ(buffer.NextSentence(),
              "$gprmc,123519,a,4807.038,n,01131.000,e,022.4,084.4,230394,003.1,w*6a\r");
}

TEST(ReceiveBuffer, LongSentenceIsCutToTheSentenceLimit) {
    ReceiveBuffer buffer;
    // The line has 402 bytes up to its CR. Cut to 259 it is "$" and 258 letters, without the CR
    // that shorter sentences end with.
    Feed(buffer, "$" + std::string(400, 'a') + "\r\n$B\r\n");
    auto sentence = buffer.NextSentence();
    ASSERT_TRUE(sentence);
    EXPECT_EQ(sentence->size(), ReceiveBuffer::kSentenceLimit);
    EXPECT_EQ(buffer.NextSentence(), "$b\r");  // the rest of the long one is gone
}

}  // namespace

}  // namespace qarn::gnss
