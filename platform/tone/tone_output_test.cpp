#include "platform/tone/tone_output.h"

#include <gtest/gtest.h>

namespace qarn::platform {

namespace {

TEST(ToneOutputTest, OpensAndClosesADevice) {
    // ALSA's null device is there on every machine, with or without a sound card.
    ToneOutput output("null");
    EXPECT_FALSE(output.IsOpen());
    ASSERT_TRUE(output.Open());
    EXPECT_TRUE(output.IsOpen());
    EXPECT_TRUE(output.Open()) << "a second open keeps the stream";
    output.Close();
    EXPECT_FALSE(output.IsOpen());
    output.Close();
    EXPECT_TRUE(output.Open()) << "the output opens again after a close";
}

TEST(ToneOutputTest, NoDeviceLeavesTheOutputClosed) {
    ToneOutput output("qarn_no_such_device");
    EXPECT_FALSE(output.Open());
    EXPECT_FALSE(output.IsOpen());
    output.Close();
    EXPECT_FALSE(output.IsOpen());
}

}  // namespace

}  // namespace qarn::platform
