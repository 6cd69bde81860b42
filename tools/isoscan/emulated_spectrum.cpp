/*
 * Builds a test spectrum in two stages: Expect sets up a radiation field and folds its deposits
 * into a rate for each channel, and Count draws random counts from those rates. Emulate runs both
 * for a single measurement.
 */
#include "tools/isoscan/emulated_spectrum.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "tools/emulator/detector_response.h"
#include "tools/emulator/nuclide_table.h"
#include "tools/emulator/radiation_field.h"

namespace isoscan_tool {

ExpectedSpectrum Expect(const EmulatedMeasurement& measurement) {
    qarn::emulator::RadiationField field;
    field.SetBackground(measurement.background);
    for (const EmulatedSource& source : measurement.sources) {
        const qarn::emulator::Nuclide* nuclide = qarn::emulator::FindNuclide(source.nuclide);
        if (nuclide == nullptr) {
            throw std::invalid_argument("the emulator knows no " + source.nuclide);
        }
        // SetSource replaces the rate of a nuclide it already holds, so entries that resolve to
        // the same nuclide do not add up; the last one counts.
        field.SetSource(*nuclide, source.doseRate);
    }
    ExpectedSpectrum expected{};
    expected.rates =
        qarn::emulator::DetectorResponse::Fold(field.GammaDeposits(), measurement.temperature);
    // Both channels are computed at the temperature used for folding, so the calibration matches
    // the spectrum's line positions.
    CalibrationRecord& c = expected.calibration;
    c.kind = 2;
    c.status = 1;
    c.channel1 = static_cast<float>(
        qarn::emulator::DetectorResponse::ChannelOfEnergy(1408.0, measurement.temperature));
    c.energy1 = 1408.0f;
    c.channel2 = static_cast<float>(
        qarn::emulator::DetectorResponse::ChannelOfEnergy(344.28, measurement.temperature));
    c.energy2 = 344.28f;
    return expected;
}

EmulatedSpectrum Count(const ExpectedSpectrum& expected, double seconds, uint32_t seed) {
    std::mt19937 random(seed);
    EmulatedSpectrum spectrum{};
    spectrum.counts.reserve(expected.rates.size());
    for (double rate : expected.rates) {
        // The distribution needs a mean above zero. The floor covers empty channels and zero
        // seconds, and in practice draws 0.
        std::poisson_distribution<long> draw(std::max(rate * seconds, 1e-12));
        // One generator serves the channels in order, so the same seed and rates repeat the
        // spectrum with the same standard library.
        spectrum.counts.push_back(static_cast<uint32_t>(draw(random)));
    }
    spectrum.liveTime = static_cast<float>(seconds);
    spectrum.calibration = expected.calibration;
    return spectrum;
}

EmulatedSpectrum Emulate(const EmulatedMeasurement& measurement) {
    return Count(Expect(measurement), measurement.seconds, measurement.seed);
}

}  // namespace isoscan_tool
