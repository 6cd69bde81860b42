#pragma once

// The peak under the spectrum view's marker: the region around it, and a
// Gaussian on a straight background fitted to that region by grid searches.
// Both work on the counts of the channels that exist and never read outside
// them.

#include <cstdint>
#include <optional>
#include <span>

namespace qarn::spectrum {

struct PeakFit {
    float centroid = 0;   // channels
    float fwhm = 0;       // channels
    float amplitude = 0;  // counts above the background at the centroid
    float area = 0;       // amplitude * fwhm
};

struct PeakRegion {
    int first = 0;
    int last = 0;
};

// The region of the peak whose rising flank or top holds the marker: from a
// margin left of the flank's inflection to as far right of the top as the
// flank lies left of it. Nothing within 5 channels of either end, nor when no
// rising flank and top are found before them.
std::optional<PeakRegion> FindPeakRegion(std::span<const uint32_t> counts, int markerChannel);

// Fits the peak in [first, last]. Nothing when the region reaches within 5
// channels of either end or is 4 channels or shorter, or when no peak with a
// rising foot, a top and a half height is found in it.
std::optional<PeakFit> FitPeak(std::span<const uint32_t> counts, int first, int last);

}  // namespace qarn::spectrum
