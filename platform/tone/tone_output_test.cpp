/*
 * Drives ToneOutput through ALSA's software devices, so no sound card is needed: the null device
 * for one that works, an unknown name for one that is missing, and the file plugin to record the
 * samples for comparison with RenderTone. Play returns before the pattern is over, so a test that
 * needs it finished polls Playing() first.
 */
#include "platform/tone/tone_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/tone/tone_render.h"

namespace qarn::platform {

namespace {

namespace fs = std::filesystem;

// With units = 4 the three filled events carry 0, 4 and 5 as their first value; the last two
// entries stay empty.
TonePattern OneTone(uint32_t frequency, uint32_t units, int loops) {
    TonePattern pattern;
    pattern.events = {
        {{0, kToneStart + frequency}, {units, kToneStep + frequency}, {units + 1, 0}, {}, {}}};
    pattern.loops = loops;
    return pattern;
}

// The end of a pattern is visible only through Playing(), hence the polling. The deadline turns a
// pattern that never ends into a failed test instead of a hang.
bool WaitUntilPlayed(const ToneOutput& output) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output.Playing()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<int16_t> ReadSamples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The parentheses around the first argument keep the line from being read as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd last byte is dropped by the division; a missing file gives an empty vector.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(ToneOutputTest, OpensAndClosesADevice) {
    // ALSA's null device is there on every machine, with or without a sound card.
    ToneOutput output("null");
    EXPECT_FALSE(output.IsOpen());
    ASSERT_TRUE(output.Open());
    EXPECT_TRUE(output.IsOpen());
    EXPECT_TRUE(output.Open()) << "a second open keeps the stream";
    output.Play(OneTone(1000, 4, 2));
    EXPECT_TRUE(WaitUntilPlayed(output));
    output.Close();
    EXPECT_FALSE(output.IsOpen());
    output.Close();
    // This stream is left open on purpose for the destructor to close.
    EXPECT_TRUE(output.Open()) << "the output opens again after a close";
}

TEST(ToneOutputTest, NoDeviceMeansNoTone) {
    ToneOutput output("qarn_no_such_device");
    EXPECT_FALSE(output.Open());
    EXPECT_FALSE(output.IsOpen());
    // Play returns before it sets the playing flag when no stream is open.
    output.Play(OneTone(1000, 4, 2));
    EXPECT_FALSE(output.Playing()) << "nothing plays without a device";
    output.Close();
    EXPECT_FALSE(output.IsOpen());
}

TEST(ToneOutputTest, TheDeviceGetsTheRenderedSamples) {
    const fs::path file = fs::path(testing::TempDir()) / "qarn_tone_output.raw";
    fs::remove(file);
    const TonePattern first = OneTone(1000, 8, 2);
    // Differs from the first in pitch, length and loops, so a mix-up of the two would show.
    const TonePattern second = OneTone(2400, 2, 3);
    {
        // ALSA's file plugin writes what it is given into the file, over the null device.
        ToneOutput output("file:FILE=" + file.string() + ",FORMAT=raw");
        ASSERT_TRUE(output.Open());
        output.Play(first);
        // Starting the second pattern earlier would cut the first one short, and its tail would be
        // missing from the file.
        ASSERT_TRUE(WaitUntilPlayed(output));
        output.Play(second);
        ASSERT_TRUE(WaitUntilPlayed(output));
        output.Close();
    }
    std::vector<int16_t> expected = RenderTone(first);
    const std::vector<int16_t> then = RenderTone(second);
    // The two patterns must follow each other directly, with no silence or repeated samples
    // between them.
    expected.insert(expected.end(), then.begin(), then.end());
    const std::vector<int16_t> samples = ReadSamples(file);
    EXPECT_EQ(samples.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both sample vectors.
    EXPECT_TRUE(samples == expected) << "pitch, steps and loops as rendered";
    fs::remove(file);
}

}  // namespace

}  // namespace qarn::platform
