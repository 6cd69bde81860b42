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

}  // namespace isoscan
