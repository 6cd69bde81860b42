// Least-squares fit of one single peak against counts and baseline: amplitude, position, width
// and low-energy tail, damped Newton steps with analytic derivatives.
#pragma once

#include <cstdint>
#include <vector>

#include "isoscan/peak_profile.h"

namespace isoscan {

// The fit's working memory: the Gaussian over its half-range and the tail over its length.
struct PeakFitScratch {
    CenteredProfile gauss;
    std::vector<float> tail;  // tail[k] is the tail at offset -k, k = 0 ... 1000

    bool Obtain();
};

constexpr int32_t kMaxFitIterations = 16;

// Fits the peak at `channel` (marker 1 or 2) with the baseline of the run. An accepted fit sets
// fittedWidth, fittedTail, area, sigma, centroid and positionUncertainty at the channel; a
// rejected one leaves the search values. model and weightedResidual hold the last fit's window.
void FitPeak(int32_t channel, PeakFitScratch& scratch);

}  // namespace isoscan
