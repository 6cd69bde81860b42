// Spectrum text files as the isoscan tool reads them: this system's ".spe" files (those that
// begin with "$SPX_240_ID:"), through the program's own reader, and the ORTEC/IAEA SPE files of
// many spectrometers. Both are key lines ("$DATA:") followed by their value lines; keys are
// matched without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "isoscan/exports.h"

namespace isoscan_tool {

// A file that cannot be read or does not hold a spectrum; the text says what and where.
class SpectrumFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// E = offset + slope * channel + quadratic * channel^2, keV.
struct EnergyCalibration {
    double offset = 0;
    double slope = 0;
    double quadratic = 0;
};

struct SpectrumFile {
    std::string identity;  // "$SPEC_ID:" or "$SPX_240_ID:"
    std::string date;      // "$DATE_MEA:"
    float liveTime = 0;    // seconds
    float realTime = 0;
    std::vector<uint32_t> counts;
    std::optional<EnergyCalibration> calibration;  // none when the file gives no usable one
};

SpectrumFile ParseSpectrumText(const std::string& text);
// Whether the text is one of this system's own files.
bool IsOwnSpectrumText(const std::string& text);
SpectrumFile ReadSpectrumFile(const std::string& path);

// The instrument has 512 channels: spectra of 1000 channels or more are brought down to 512 by
// summing adjacent channels (the calibration follows); smaller spectra stay as they are.
SpectrumFile RebinnedForTheInstrument(const SpectrumFile& spectrum);

// The calibration record handed to the library, as the main program builds it: two points at
// the channels of 1408.0 and 344.28 keV, or the coefficients when the calibration has a
// quadratic term; without a calibration the setup's calibration stays in force (kind 0).
CalibrationRecord CalibrationRecordOf(const SpectrumFile& spectrum);

}  // namespace isoscan_tool
