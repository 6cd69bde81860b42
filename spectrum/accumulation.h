#pragma once

// Getting ready for a new accumulation in the instrument.

#include <optional>

#include "spectrum/spectrum_state.h"

namespace qarn::spectrum {

// Clears the file name, resets the view (readout compression 8, the whole
// spectrum, energy labels, linear scale) and the quick-identification
// timing, and zeroes the record but for its count rate. For the goals of the
// accumulation view (1, 4) the time is unknown and the date is now; for a
// quick identification (2) the nuclides reported so far are forgotten.
// Gives the screen the goal leads to: 25, 26, or none.
std::optional<int> ResetSpectrum(SpectrumState& spectrum, int accumulationGoal);

}  // namespace qarn::spectrum
