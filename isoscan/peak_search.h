// The peak search of a run: matched filter, candidates, residual iteration, fit of single peaks,
// backscatter and Compton checks, position uncertainties and the per-channel detection limit.
#pragma once

#include "isoscan/state.h"

namespace isoscan {

// Works on the run arrays of `module` (the library's state, Module()) after the calibration
// record has been applied. Fills area, sigma, marker (0 none, 1 single, 2 near another peak,
// 3 multiplet), centroid, positionUncertainty, detectionLimit, fittedWidth, fittedTail, and the
// region, baseline, model and weightedResidual arrays. Returns false only when scratch memory
// cannot be obtained, after appending text 1006.
bool SearchPeaks(ModuleState& module);

// The candidates among the filter output (area, sigma, centroid, positionUncertainty) of the
// channels first + 1 ... end - 1: local maxima above `sensitivity` standard deviations, of two
// that lie too close together the more precise (the earlier on a tie). When none of them has a
// relative error below 0.5 / sensitivity, those above 0.75 sensitivity are taken instead.
// Sets marker 1 at candidates and 0 at the other channels of the walk.
void SelectCandidates(RunArrays& run, int32_t first, int32_t end, float sensitivity);

}  // namespace isoscan
