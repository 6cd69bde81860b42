#include "tools/isoscan/emulated_spectrum.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "tools/emulator/detector_response.h"
#include "tools/emulator/nuclide_table.h"
#include "tools/emulator/radiation_field.h"

namespace isoscan_tool {

EmulatedSpectrum Emulate(const EmulatedMeasurement& measurement) {
    qarn::emulator::RadiationField field;
    field.SetBackground(measurement.background);
    for (const EmulatedSource& source : measurement.sources) {
        const qarn::emulator::Nuclide* nuclide = qarn::emulator::FindNuclide(source.nuclide);
        if (nuclide == nullptr) {
            throw std::invalid_argument("the emulator knows no " + source.nuclide);
        }
        field.SetSource(*nuclide, source.doseRate);
    }
    const std::vector<double> rates =
        qarn::emulator::DetectorResponse::Fold(field.GammaDeposits(), measurement.temperature);
    std::mt19937 random(measurement.seed);
    EmulatedSpectrum spectrum{};
    spectrum.counts.reserve(rates.size());
    for (double rate : rates) {
        std::poisson_distribution<long> draw(std::max(rate * measurement.seconds, 1e-12));
        spectrum.counts.push_back(static_cast<uint32_t>(draw(random)));
    }
    spectrum.liveTime = static_cast<float>(measurement.seconds);
    CalibrationRecord& c = spectrum.calibration;
    c.kind = 2;
    c.status = 1;
    c.channel1 = static_cast<float>(
        qarn::emulator::DetectorResponse::ChannelOfEnergy(1408.0, measurement.temperature));
    c.energy1 = 1408.0f;
    c.channel2 = static_cast<float>(
        qarn::emulator::DetectorResponse::ChannelOfEnergy(344.28, measurement.temperature));
    c.energy2 = 344.28f;
    return spectrum;
}

}  // namespace isoscan_tool
