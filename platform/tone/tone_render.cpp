/*
 * Turns a tone pattern into samples in two stages. LayOutTone pairs start entries with their stops
 * and fixes the pattern's length in units; RenderTone scales the units to samples, adds the square
 * waves into one pass and copies that pass once per loop. Length and loop count are cut to their
 * limits before they size a buffer.
 */
#include "platform/tone/tone_render.h"

#include <algorithm>

namespace qarn::platform {

namespace {

constexpr uint32_t kKindMask = 0xFFFF0000;
constexpr uint32_t kFrequencyMask = 0x0000FFFF;

}  // namespace

ToneLayout LayOutTone(const TonePattern& pattern, int sampleRate) {
    ToneLayout layout;
    bool closed = false;
    uint32_t latest = 0;
    for (const ToneEvent& event : pattern.events) {
        latest = std::max(latest, event.time);
        // Default entries have code 0 too: without an explicit closing entry, the first of them
        // ends the pattern at time 0.
        if (event.code == 0) {
            // The first closing entry ends the pattern.
            if (!closed)
                layout.length = event.time;
            closed = true;
        }
    }
    if (!closed)
        layout.length = latest;
    layout.length = std::min(layout.length, kToneLongestPattern);

    for (const ToneEvent& start : pattern.events) {
        if ((start.code & kKindMask) != kToneStart)
            continue;
        const uint32_t frequency = start.code & kFrequencyMask;
        // At 48000 samples a second, 23999 Hz is kept and 24000 Hz left out.
        if (frequency == 0 || 2 * int64_t{frequency} >= sampleRate)
            continue;
        uint32_t to = layout.length;
        for (const ToneEvent& stop : pattern.events) {
            if (stop.code == kToneStep + frequency && stop.time >= start.time) {
                to = std::min(stop.time, layout.length);
                break;
            }
        }
        // A tone that stops as it starts, or starts past the end, gets no span, so the spans stay
        // inside the pass buffer.
        if (start.time < to)
            layout.spans.push_back({frequency, start.time, to});
    }
    return layout;
}

std::vector<int16_t> RenderTone(const TonePattern& pattern, int sampleRate) {
    if (sampleRate <= 0)
        return {};
    const ToneLayout layout = LayOutTone(pattern, sampleRate);
    const int loops = std::clamp(pattern.loops, 0, kToneMostLoops);
    const int64_t unitSamples = sampleRate / kToneUnitsPerSecond;
    const int64_t passSamples = int64_t{layout.length} * unitSamples;
    std::vector<int16_t> pass(static_cast<size_t>(passSamples), 0);
    for (const ToneSpan& span : layout.spans) {
        const int64_t first = int64_t{span.from} * unitSamples;
        const int64_t end = int64_t{span.to} * unitSamples;
        for (int64_t i = first; i < end; ++i) {
            // The square wave changes sign every half period, counted from its start.
            const int64_t halfPeriods = (i - first) * 2 * span.frequency / sampleRate;
            // At 48000 samples a second a 1000 Hz wave flips every 24 samples: offset 23 gives 0
            // half periods, offset 24 gives 1.
            pass[size_t(i)] += halfPeriods % 2 == 0 ? kToneAmplitude : -kToneAmplitude;
        }
    }
    std::vector<int16_t> samples;
    samples.reserve(pass.size() * size_t(loops));
    for (int loop = 0; loop < loops; ++loop)
        samples.insert(samples.end(), pass.begin(), pass.end());
    return samples;
}

}  // namespace qarn::platform
