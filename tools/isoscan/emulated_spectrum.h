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

// What the detector sees of a measurement's field before counting: counts per second in each
// channel, and the calibration record of its temperature. Folding the field is the costly part,
// so measurements that differ only in time and seed share one.
struct ExpectedSpectrum {
    std::vector<double> rates;
    CalibrationRecord calibration;
};

// Uses the sources, background and temperature of `measurement`; throws std::invalid_argument
// for a nuclide the emulator does not know.
ExpectedSpectrum Expect(const EmulatedMeasurement& measurement);
EmulatedSpectrum Count(const ExpectedSpectrum& expected, double seconds, uint32_t seed);

EmulatedSpectrum Emulate(const EmulatedMeasurement& measurement);

}  // namespace isoscan_tool
