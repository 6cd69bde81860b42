#include "gnss/receive_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qarn::gnss {

namespace {

void Feed(ReceiveBuffer& buffer, const std::string& bytes) {
    auto space = buffer.FreeSpace();
    ASSERT_LE(bytes.size(), space.size());
    std::copy(bytes.begin(), bytes.end(), space.begin());
    buffer.Commit(bytes.size());
}

TEST(ReceiveBuffer, DropsNoiseBeforeTheDollarAndLowersTheSentence) {
    ReceiveBuffer buffer;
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
    Feed(buffer, "$" + std::string(ReceiveBuffer::kCapacity - 1, 'x'));
    EXPECT_TRUE(buffer.FreeSpace().empty());
    EXPECT_EQ(buffer.NextSentence(), std::nullopt);
    EXPECT_EQ(buffer.Size(), 0u);
    Feed(buffer, "$GPRMC\r\n");
    EXPECT_EQ(buffer.NextSentence(), "$gprmc\r");
}

TEST(ReceiveBuffer, LongSentenceIsCutToTheSentenceLimit) {
    ReceiveBuffer buffer;
    Feed(buffer, "$" + std::string(400, 'a') + "\r\n$B\r\n");
    auto sentence = buffer.NextSentence();
    ASSERT_TRUE(sentence);
    EXPECT_EQ(sentence->size(), ReceiveBuffer::kSentenceLimit);
    EXPECT_EQ(buffer.NextSentence(), "$b\r");  // the rest of the long one is gone
}

}  // namespace

}  // namespace qarn::gnss
