#pragma once

// Synthetic spectra for the tests of the peak fit, the auto-calibration and
// the view: Gaussian peaks on a straight background, and the caesium and
// potassium pair the auto-calibration is set up for.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "link/settings_record.h"
#include "spectrum/record.h"

namespace qarn::spectrum {

// The fit's own measure of a width: FWHM = 2.335 sigma.
inline constexpr double kSigmaPerFwhm = 0.4282655246252677;

struct TestPeak {
    double centre;  // channels
    double fwhm;    // channels
    double height;  // counts at the centre
};

// Counts of the peaks on offset + slope * channel, each channel the integral
// over its width, rounded; never below 0.
inline std::vector<uint32_t> PeaksOnLine(int channels, const std::vector<TestPeak>& peaks,
                                         double offset, double slope) {
    std::vector<uint32_t> counts(static_cast<size_t>(channels));
    for (int x = 0; x < channels; ++x) {
        double value = offset + slope * x;
        for (const TestPeak& peak : peaks) {
            const double sigma = peak.fwhm * kSigmaPerFwhm;
            const double area = peak.height * sigma * std::sqrt(2 * M_PI);
            auto below = [&](double at) {
                return 0.5 * std::erfc(-(at - peak.centre) / (sigma * M_SQRT2));
            };
            value += area * (below(x + 0.5) - below(x - 0.5));
        }
        counts[static_cast<size_t>(x)] = static_cast<uint32_t>(std::lround(std::max(value, 0.0)));
    }
    return counts;
}

// A 512-channel record of caesium at channel 117.3 and potassium at 260.8 on
// a falling continuum, 300 s at `temperature`.
inline SpectrumRecord CaesiumAndPotassium(int temperature = 20) {
    SpectrumRecord record;
    record.Clear();
    const std::vector<uint32_t> counts =
        PeaksOnLine(kInstrumentChannels, {{117.3, 9.4, 900}, {260.8, 12.0, 300}}, 400, -0.6);
    std::copy(counts.begin(), counts.end(), record.channels.begin());
    record.temperature = temperature;
    record.accumulationTime = 300;
    return record;
}

// The auto-calibration set up for that pair: its regions and energies, the
// reference widths at 661.66 and 1460.83 keV, no scaling of the widths.
inline void UseCaesiumAndPotassium(link::SettingsRecord& settings) {
    settings.autoRegion1Min = 95;
    settings.autoRegion1Max = 140;
    settings.autoRegion2Min = 225;
    settings.autoRegion2Max = 290;
    settings.autoEnergy1 = 661.66f;
    settings.autoEnergy2 = 1460.83f;
    settings.fwhmScale = 1.0f;
    settings.fwhm1 = 50.0f;
    settings.energy1 = 661.66f;
    settings.fwhm2 = 70.0f;
    settings.energy2 = 1460.83f;
}

}  // namespace qarn::spectrum
