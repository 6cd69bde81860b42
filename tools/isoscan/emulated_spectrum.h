// Spectra of the pocket CsI(Tl) instrument as its emulator's detector physics makes them:
// sources by dose rate over the natural background, Poisson counts from a fixed seed, and the
// calibration record the main program would hand over for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isoscan/exports.h"

namespace isoscan_tool {

struct EmulatedSource {
    std::string nuclide;  // as the emulator spells it: "Cs-137"
    double doseRate;      // uSv/h at the detector
};

struct EmulatedMeasurement {
    std::vector<EmulatedSource> sources;
    double background = 0.10;  // uSv/h of the ground
    double seconds = 300.0;
    double temperature = 20.0;
    uint32_t seed = 1;
};

struct EmulatedSpectrum {
    std::vector<uint32_t> counts;  // 512 channels
    float liveTime;
    CalibrationRecord calibration;  // kind 2: the channels of 1408.0 and 344.28 keV
};

EmulatedSpectrum Emulate(const EmulatedMeasurement& measurement);

}  // namespace isoscan_tool
