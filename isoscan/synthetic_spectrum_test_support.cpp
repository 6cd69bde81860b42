#include "isoscan/synthetic_spectrum_test_support.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "isoscan/calibration.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

constexpr int32_t kSamplesPerChannel = 16;

// exp(a) * erfc(z) without overflow for large z.
double ExpTimesErfc(double a, double z) {
    if (z < 5.0) {
        return std::exp(a) * std::erfc(z);
    }
    double z2 = z * z;
    double series = 1.0 - 1.0 / (2.0 * z2) + 3.0 / (4.0 * z2 * z2) - 15.0 / (8.0 * z2 * z2 * z2);
    return std::exp(a - z2) * series / (z * std::sqrt(M_PI));
}

// Density of a Gaussian (centre mu, standard deviation s) whose counts are shifted down by an
// exponential of rate lambda: the peak with its low-energy tail.
double Density(double x, double mu, double s, double lambda) {
    double d = x - mu;
    if (lambda <= 0.0 || lambda * s > 20.0) {
        return std::exp(-0.5 * d * d / (s * s)) / (s * std::sqrt(2.0 * M_PI));
    }
    double a = 0.5 * lambda * (lambda * s * s + 2.0 * d);
    double z = (lambda * s * s + d) / (std::sqrt(2.0) * s);
    return 0.5 * lambda * ExpTimesErfc(a, z);
}

}  // namespace

std::vector<double> ExpectedCounts(const SyntheticSpectrum& spectrum) {
    std::vector<double> counts(static_cast<std::size_t>(std::max(spectrum.channels, 0)), 0.0);
    for (std::size_t c = 0; c < counts.size(); ++c) {
        double x = static_cast<double>(c);
        counts[c] = spectrum.flat;
        if (spectrum.continuumDecay > 0.0f) {
            counts[c] += spectrum.continuum * std::exp(-x / spectrum.continuumDecay);
        }
    }
    for (const SyntheticPeak& peak : spectrum.peaks) {
        double s = peak.fwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
        double lambda = peak.tail > 0.0f ? std::log(2.0) / peak.tail : 0.0;
        double reach = 8.0 * s + (lambda > 0.0 ? 40.0 / lambda : 0.0);
        auto low = static_cast<int64_t>(std::floor(peak.channel - reach));
        auto high = static_cast<int64_t>(std::ceil(peak.channel + 8.0 * s));
        for (int64_t c = std::max<int64_t>(low, 0);
             c <= std::min<int64_t>(high, static_cast<int64_t>(counts.size()) - 1); ++c) {
            double sum = 0.0;
            for (int32_t k = 0; k < kSamplesPerChannel; ++k) {
                double x = static_cast<double>(c) - 0.5 + (k + 0.5) / kSamplesPerChannel;
                sum += Density(x, peak.channel, s, lambda);
            }
            counts[static_cast<std::size_t>(c)] += peak.area * sum / kSamplesPerChannel;
        }
    }
    return counts;
}

std::vector<uint32_t> PoissonCounts(const SyntheticSpectrum& spectrum) {
    std::mt19937 generator(spectrum.seed);
    std::vector<double> expected = ExpectedCounts(spectrum);
    std::vector<uint32_t> counts(expected.size(), 0);
    for (std::size_t c = 0; c < expected.size(); ++c) {
        if (expected[c] > 0.0) {
            counts[c] = std::poisson_distribution<uint32_t>(expected[c])(generator);
        }
    }
    return counts;
}

std::vector<uint32_t> RoundedCounts(const SyntheticSpectrum& spectrum) {
    std::vector<double> expected = ExpectedCounts(spectrum);
    std::vector<uint32_t> counts(expected.size(), 0);
    for (std::size_t c = 0; c < expected.size(); ++c) {
        counts[c] = static_cast<uint32_t>(std::lround(std::max(expected[c], 0.0)));
    }
    return counts;
}

void UseCsIResponse(float slope, int32_t detectorType) {
    ModuleState& module = Module();
    module.settings.detectorType = detectorType;
    module.settings.fwhm1 = 23.0f;
    module.settings.energy1 = 122.0f;
    module.settings.fwhm2 = 74.0f;
    module.settings.energy2 = 1333.0f;
    module.settings.tail1 = 0.0f;
    module.settings.tail2 = 0.0f;
    module.calibration.slope = slope;
    module.calibration.offset = 0.0f;
    module.calibration.quadratic = 0.0f;
}

void UseGermaniumResponse(float slope) {
    ModuleState& module = Module();
    module.settings.detectorType = 0;
    module.settings.fwhm1 = 0.7f;
    module.settings.energy1 = 122.0f;
    module.settings.fwhm2 = 2.0f;
    module.settings.energy2 = 1333.0f;
    module.settings.tail1 = 0.0f;
    module.settings.tail2 = 0.0f;
    module.calibration.slope = slope;
    module.calibration.offset = 0.0f;
    module.calibration.quadratic = 0.0f;
}

void UseTails(float tailAtEnergy1, float tailAtEnergy2) {
    Module().settings.tail1 = tailAtEnergy1;
    Module().settings.tail2 = tailAtEnergy2;
}

float ChannelAt(float energy) {
    const CalibrationRecord& c = Module().calibration;
    double q = c.quadratic, s = c.slope, o = c.offset;
    if (q == 0.0) {
        return static_cast<float>((energy - o) / s);
    }
    double root = std::sqrt(s * s - 4.0 * q * (o - energy));
    return static_cast<float>((-s + root) / (2.0 * q));
}

SyntheticPeak PeakAt(float energy, float area) {
    float channel = ChannelAt(energy);
    return SyntheticPeak{channel, area, WidthInChannels(channel), TailInChannels(channel)};
}

}  // namespace isoscan
