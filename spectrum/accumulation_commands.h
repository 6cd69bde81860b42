#pragma once

// Stopping an accumulation with its spectrum held in the program, and
// continuing it: the spectrum view's commands, and the sends and the
// auto-calibration that need the whole spectrum.

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

struct SpectrumState;

// The spectrum read in full and the accumulation stopped with it in memory:
// full readout, "SET_MODE=search_gn", post-processing, instrument mode 12.
// False, with nothing changed, when the readout failed (or there is no
// instrument link).
bool StopAccumulation(frame::Services& services, SpectrumState& spectrum);

// A stopped accumulation goes on: the count rate from the instrument's
// status, instrument mode 2, "SET_MODE=spectr_continue" (mode 1 once it went
// out), and no spectrum file name any more.
void ContinueAccumulation(frame::Services& services, SpectrumState& spectrum);

}  // namespace qarn::spectrum
