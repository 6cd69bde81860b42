// Automatic energy calibration from a europium-152 spectrum: the highest peak is the 1408 keV
// line, then the lines at 344.28 and 778.91 keV are looked for where the calibration so far
// expects them, and a quadratic goes through the three.
#pragma once

#include <string>

namespace isoscan {

constexpr float kEu152HighLine = 1408.0f;
constexpr float kEu152LowLine = 344.28f;
constexpr float kEu152MiddleLine = 778.91f;

// Runs the peak search on the prepared run and calibrates from its peaks. On failure the
// reason is in the report and the calibration in force is what it was before.
bool AutomaticEu152Calibration();

// The calibration steps on peaks already found (the run's marker and centroid arrays).
bool CalibrateFromPeaks();

// Writes the calibration in force into the value lines of the setup file's calibration keys.
// A link is followed; the file is rewritten through "setup.tmp" beside it and replaced only
// once that is complete. False (and the setup untouched) when either file cannot be used, and
// when the setup is read-only.
bool RewriteSetupCalibration(const std::u16string& setupPath);

}  // namespace isoscan
