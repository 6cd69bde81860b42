#pragma once

// The three ways to an auto-calibration, each with its messages and where
// the screens go afterwards: an accumulation made for it (completed by the
// spectrum view), the spectrum the instrument holds, and a stored spectrum.

#include <string_view>

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

struct SpectrumState;

// Screen 37's "Start spectrum accumulation": with an instrument that could be
// brought into search, instrument mode 9 and goal 4, and the count before the
// accumulation (screen 24) opens. False when nothing happened.
bool StartCalibrationAccumulation(frame::Services& services);

// Whether the accumulation for the auto-calibration has run its time.
bool CalibrationAccumulationDone(const frame::Services& services, const SpectrumState& spectrum);

enum class CalibrationCompletion {
    kNotRead,  // the full readout failed; nothing else happened
    kFailed,   // "Calibration Error!" was shown
    kDone,     // shown, accepted or cancelled; the settings screen is open over the search
};

// Completes the accumulation for the auto-calibration: full readout,
// "SET_MODE=search_gn", post-processing, the entry of the spectrum's band
// recalculated, instrument mode 12. The user then keeps it (the settings
// image and its backup are written, and asked again while the write fails)
// or cancels it (the entry is restored); then the search screen and the
// settings screen over it.
CalibrationCompletion CompleteCalibrationAccumulation(frame::Services& services,
                                                      SpectrumState& spectrum);

// The spectrum the instrument holds: read while it accumulates again
// ("SET_MODE=spectr_continue", full readout, "SET_MODE=search_gn",
// post-processing), then calibrated; kept (written to the instrument and its
// backup) or cancelled as the user says.
void CalibrateFromInstrumentSpectrum(frame::Services& services, SpectrumState& spectrum);

// A stored spectrum, read into the current record without its own energy
// scale: the result is shown, and the table left as it was.
void CalibrateFromStoredSpectrum(frame::Services& services, SpectrumState& spectrum,
                                 std::u16string_view fileName);

}  // namespace qarn::spectrum
