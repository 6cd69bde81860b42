// Which channels belong to a peak, and the continuum drawn under the peaks.
#pragma once

#include <cstdint>

namespace isoscan {

// The channels that belong to a peak at `channel`: 1.5 widths above it, and below it room for
// its tail; limited to channels 1 ... n - 1.
struct PeakRegion {
    int32_t from;
    int32_t to;
    bool Contains(int32_t c) const { return c >= from && c <= to; }
};
PeakRegion RegionOf(int32_t channel);

// region[i] = 1 for every channel within the region of a peak (marker > 0), else 0.
void ComputeRegionMask();

// The continuum under the spectrum (background included) from the smoothed net spectrum: taken
// as is outside the region mask, bridged by lines or steps across each region. Model becomes a
// copy of the baseline.
void ComputeBaseline();

// How many channels a peak's low-energy tail may take: the peak's channel less the channels of
// E (E + 127.75) / (E + 255.5), which keeps the tail clear of the backscatter region.
float RoomForTail(int32_t channel);

// The first channel from the first channel of the run whose count is > 0 and whose energy is
// > 0: the discriminator leaves the channels below it empty. `limit` when there is none below it.
int32_t FirstChannelWithCounts(int32_t limit);

// The peak search, and with it the range of library lines, starts this many peak widths above
// that channel: both together, so that no library line lies below the search.
constexpr double kWidthsAboveDiscriminator = 1.5;

// live time / background live time, 0 without a background spectrum.
float BackgroundScale();

}  // namespace isoscan
