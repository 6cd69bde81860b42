#pragma once

// Reading the spectrum out of the instrument: the full readout of 512
// channels in four blocks, the compressed quick readout of the live view, and
// the post-processing every full readout gets before it is used. A readout
// fills the record only once it has succeeded, so a failed one never leaves
// half a spectrum. A link that went down sets the instrument mode to 0.

#include "link/commands.h"
#include "link/settings_image.h"
#include "spectrum/full_readout.h"
#include "spectrum/spectrum_state.h"

namespace qarn::spectrum {

inline constexpr int kFullReadoutAttempts = 10;
inline constexpr int kQuickReadoutAttempts = 7;

// "fullinfo" until blocks 0 to 3 came in order (ten exchanges at most):
// channels 0 to 511, the accumulation time (at least 10 s), the temperature
// and the background channel; the record then holds 512 channels. All four
// blocks come from one picture the instrument took: a block other than the
// one awaited, or four exchanges in a row without a reply, start over at the
// next block 0.
bool ReadFullSpectrum(link::InstrumentCommands& commands, SpectrumRecord& record);
// FullReadout (full_readout.h) takes the same readout one exchange at a time.

enum class QuickReadout : int {
    kStopped = -1,  // the link is down, or the instrument is not accumulating
    kRead = 0,
    kFailed = 1,  // no usable reply; try again at the next tick
};

// "info scale=S chan=C": 128 values each covering 8, 4, 2 or 1 channels from
// the first channel the reply names. The calibration for the reported
// temperature comes into force (with the record's peak widths), and with
// "Scale spectrum" the counts are rescaled (the background channel is not).
QuickReadout ReadQuickSpectrum(link::InstrumentCommands& commands, SpectrumState& spectrum,
                               const link::InstrumentSettings& instrument, int scale, int centre);

// The detector temperature by "get_temper"; nothing when it could not be read.
std::optional<int> ReadTemperature(link::InstrumentCommands& commands);

// The calibration for the record's temperature in force, and the record's
// peak widths at the two reference energies with it.
void SelectCalibrationOfRecord(SpectrumState& spectrum, const link::InstrumentSettings& instrument);

// After a full readout: the calibration for the spectrum's temperature (with
// the record's peak widths), the rescaling with "Scale spectrum", and the
// background channel kept in the instrument's table for its band.
void PostProcessFullSpectrum(SpectrumState& spectrum, link::InstrumentSettings& instrument);

}  // namespace qarn::spectrum
