/*
 * Decides which channels a marked peak claims and draws the continuum beneath the peaks. RegionOf
 * derives an extent from width, tail and detector type, ComputeRegionMask paints these extents
 * into run.region, and ComputeBaseline reads that mask, so the mask has to be current before the
 * baseline is drawn. The baseline is worked out on counts less scaled background and gets the
 * background back at the end. run.model is its work array, so earlier model values are lost.
 */
#include "isoscan/peak_regions.h"

#include <algorithm>
#include <cstdint>

#include "isoscan/calibration.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

// Caps the right side and a left side without a tail; the tail's share of a left side is limited
// by RoomForTail instead.
constexpr int32_t kMaxRegionExtent = 500;

// How far below a peak the region reaches: the tail is given room up to the backscatter
// side of the peak, but never more than six tail lengths.
int32_t LeftExtent(int32_t channel, float width, float tail, int32_t rightExtent) {
    const float h = 1.5f * width;
    if (tail > 0.0f) {
        float room = RoomForTail(channel);
        // With width 10 and tail 5, h is 15 and the full tail needs 45 channels: a room of 100
        // gives -46. A room of 27 leaves a tail of (27 - 15) / 6 = 2 and gives -28. Below a room
        // of 15 the tail counts as 0.
        float tailTaken = room > 6.0f * tail + h ? tail : std::max(0.0f, (room - h) / 6.0f);
        return -TruncToInt(6.0 * tailTaken + h + 1.0);
    }
    if (Module().settings.detectorType == 1) {
        return -std::min(TruncToInt(2.2 * width + 1.0), kMaxRegionExtent);
    }
    return -rightExtent;
}

}  // namespace

float RoomForTail(int32_t channel) {
    // At 511 keV the energy term is 638.75 / 1.5 = 425.8 keV; at 1 keV per channel and channel 511
    // the tail has about 85 channels.
    float energy = EnergyOfChannel(channel);
    return static_cast<float>(channel) - ((energy + 127.75f) / (255.5f / energy + 1.0f)) /
                                             EnergyGradient(static_cast<float>(channel));
}

int32_t FirstChannelWithCounts(int32_t limit) {
    const ModuleState& module = Module();
    // The clamp keeps the loop inside counts. A first channel at or above the limit is returned
    // unchanged.
    limit = std::min(limit, static_cast<int32_t>(module.run.counts.size()));
    int32_t c = module.firstChannel;
    while (c < limit && !(module.run.counts[c] > 0.0f && EnergyOfChannel(c) > 0.0f)) {
        ++c;
    }
    return c;
}

float BackgroundScale() {
    const ModuleState& module = Module();
    return module.backgroundLiveTime > 0.0f ? module.liveTime / module.backgroundLiveTime : 0.0f;
}

PeakRegion RegionOf(int32_t channel) {
    const auto x = static_cast<float>(channel);
    const float width = WidthInChannels(x);
    const float tail = TailInChannels(x);
    const int32_t right = std::min(TruncToInt(1.5 * width + 1.0), kMaxRegionExtent);
    const int32_t left = LeftExtent(channel, width, tail, right);
    // The sums are made in 64 bits because an extent from an odd calibration can be hugely
    // negative. from may then exceed to, which makes the region empty for Contains and for loops
    // over it.
    return PeakRegion{
        static_cast<int32_t>(std::max(static_cast<int64_t>(channel) + left, int64_t{1})),
        static_cast<int32_t>(std::min(static_cast<int64_t>(channel) + right,
                                      static_cast<int64_t>(Module().channelCount) - 1))};
}

void ComputeRegionMask() {
    ModuleState& module = Module();
    RunArrays& run = module.run;
    std::fill(run.region.begin(), run.region.end(), 0);
    for (int32_t i = 1; i < module.lastChannel; ++i) {
        if (run.marker[i] <= 0) {
            continue;
        }
        const PeakRegion region = RegionOf(i);
        for (int32_t k = region.from; k <= region.to; ++k) {
            run.region[k] = 1;
        }
    }
}

void ComputeBaseline() {
    ModuleState& module = Module();
    RunArrays& run = module.run;
    const int32_t first = module.firstChannel;
    const int32_t last = module.lastChannel;
    if (module.channelCount <= 0) {
        return;
    }
    const float scale = BackgroundScale();
    const float slope = module.calibration.slope;
    auto net = [&](int32_t c) { return run.counts[c] - scale * run.background[c]; };

    // The smoothed net spectrum lives in the model array until the baseline is done. Its mean
    // never reaches below the discriminator, whose empty channels would halve it there.
    const int32_t counted = FirstChannelWithCounts(last);
    std::vector<float>& p = run.model;
    for (int32_t c = first; c <= last; ++c) {
        p[c] = net(c);
        float energy = EnergyOfChannel(c);
        if (energy <= 0.0f) {
            continue;
        }
        // A quarter width in channels: 40 keV at 2 keV per channel gives 5, so channel 100 takes
        // the mean of channels 95 to 105. Where the window does not fit, p keeps the single net
        // value.
        float half = Fwhm(energy) / (4.0f * slope);
        auto x = static_cast<float>(c);
        if (x - half > static_cast<float>(first) && x + half < static_cast<float>(last)) {
            int32_t from = TruncToInt(x - half);
            int32_t to = TruncToInt(x + half);
            if (to < from || from < counted) {
                continue;
            }
            float sum = 0.0f;
            for (int32_t k = from; k <= to; ++k) {
                sum += net(k);
            }
            p[c] = sum / static_cast<float>(to - from + 1);
        }
    }

    std::vector<float>& baseline = run.baseline;
    std::fill(baseline.begin(), baseline.end(), 0.0f);
    // The last channel whose baseline is settled. A gap between it and the next unmasked channel
    // is a region to bridge.
    int32_t anchor = 0;
    for (int32_t j = 1; j < last; ++j) {
        if (run.region[j] != 0) {
            continue;
        }
        if (j == anchor + 1) {
            baseline[j] = p[j];
            anchor = j;
            continue;
        }
        // Bridge the region between the anchor and j by segments: a segment ends where the
        // spectrum turns upward again below the reference slope.
        float reference = (p[j] - net(anchor)) / static_cast<float>(j - anchor);
        int32_t ix = anchor;
        for (int32_t k = anchor + 1; k <= j; ++k) {
            float h = (p[k] - p[ix]) / static_cast<float>(k - ix);
            float h2 = (p[k + 1] - p[ix]) / static_cast<float>(k + 1 - ix);
            // With p = 10, 8, 12 and a reference of 0, the line to 8 has slope -2 and the line to
            // 12 has slope 1, so the segment ends at 8. At j it ends in any case.
            if (!((h2 > h && h < reference) || k == j)) {
                continue;
            }
            const float start = baseline[ix];
            float excess = 0.0f;
            for (int32_t t = 1; t <= k - ix; ++t) {
                baseline[ix + t] = start + static_cast<float>(t) * h;
                excess += p[ix + t] - baseline[ix + t];
            }
            if (excess > 0.0f) {
                // A step that rises with the counts above the line, as under a peak.
                float rise = (p[k] - p[ix]) / excess;
                // The increments sum to p[k] - p[ix], so the step ends where the line would. A
                // fall of 6 under an excess of 60 gives a rise of -0.1: a channel 20 above the
                // line lowers the baseline by 2.
                for (int32_t l = ix + 1; l <= k; ++l) {
                    float line = start + static_cast<float>(l - ix) * h;
                    baseline[l] = baseline[l - 1] + (p[l] - line) * rise;
                }
            }
            if (k < j) {
                reference = (p[j] - p[k]) / static_cast<float>(j - k);
            }
            ix = k;
        }
        anchor = j;
    }

    for (int32_t d = first; d <= last; ++d) {
        if (d < last) {
            // Negative values are cut off only after the background is back, since the net
            // continuum may well lie below 0.
            baseline[d] = std::max(baseline[d] + scale * run.background[d], 0.0f);
        }
        run.model[d] = baseline[d];
    }
}

}  // namespace isoscan
