#pragma once

// What a tone pattern sounds like: each frequency that an entry starts sounds
// as a square wave from its start time to the time of the entry that stops
// it, all of them together, and the whole pattern, as long as the time of its
// closing entry, is repeated `loops` times. Pure, so that tests can check the
// samples the output plays.

#include <cstdint>
#include <vector>

#include "platform/tone/tone_pattern.h"

namespace qarn::platform {

// The time unit of the pattern: the wave format's 32 samples a second.
inline constexpr int kToneUnitsPerSecond = 32;
inline constexpr int kToneSampleRate = 48000;
// Each square wave's amplitude; two together stay well inside 16 bits.
inline constexpr int16_t kToneAmplitude = 8000;
// Patterns longer than this many units, or with more loops, are cut there.
inline constexpr uint32_t kToneLongestPattern = 320;
inline constexpr int kToneMostLoops = 10;

// One tone of a pattern: a frequency and when it sounds, in pattern units.
struct ToneSpan {
    uint32_t frequency = 0;  // Hz
    uint32_t from = 0;
    uint32_t to = 0;

    bool operator==(const ToneSpan&) const = default;
};

// The tones of one pass of the pattern and its length in units. A start
// without a matching stop sounds to the end of the pattern; frequencies of 0
// or at or above half the sample rate are left out.
struct ToneLayout {
    std::vector<ToneSpan> spans;
    uint32_t length = 0;
};
ToneLayout LayOutTone(const TonePattern& pattern, int sampleRate = kToneSampleRate);

// Mono 16-bit samples of the whole pattern, every loop, at `sampleRate`.
std::vector<int16_t> RenderTone(const TonePattern& pattern, int sampleRate = kToneSampleRate);

}  // namespace qarn::platform
