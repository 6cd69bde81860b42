/*
 * Builds spectra with known contents for tests. ExpectedCounts adds a flat part, a decaying
 * continuum and the peaks; PoissonCounts and RoundedCounts turn that result into whole counts,
 * with or without noise. The response helpers write to the module state, and PeakAt derives
 * position, width and tail from it, so a response must be set before peaks are made.
 */
#include "isoscan/synthetic_spectrum_test_support.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "isoscan/calibration.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

// Fraction of a Gaussian (centre mu, standard deviation sigma) that falls into channel c.
double GaussianInChannel(int64_t c, double mu, double sigma) {
    // Channel c covers c - 0.5 to c + 0.5, and the two erf values give the area between these
    // edges. With sigma 1 and the centre on c this is about 0.383. Sigma must be above zero.
    double scale = std::sqrt(2.0) * sigma;
    auto x = static_cast<double>(c);
    return 0.5 * (std::erf((x + 0.5 - mu) / scale) - std::erf((x - 0.5 - mu) / scale));
}

}  // namespace

std::vector<double> ExpectedCounts(const SyntheticSpectrum& spectrum) {
    std::vector<double> counts(static_cast<std::size_t>(std::max(spectrum.channels, 0)), 0.0);
    for (std::size_t c = 0; c < counts.size(); ++c) {
        double x = static_cast<double>(c);
        counts[c] = spectrum.flat;
        // A decay of zero turns the continuum off and avoids dividing by it.
        if (spectrum.continuumDecay > 0.0f) {
            counts[c] += spectrum.continuum * std::exp(-x / spectrum.continuumDecay);
        }
    }
    // Signed, so that an empty spectrum gives -1 and the channel loop below does not run.
    const auto last = static_cast<int64_t>(counts.size()) - 1;
    for (const SyntheticPeak& peak : spectrum.peaks) {
        // The width at half height is about 2.355 sigma, so a width of 2.355 channels gives a
        // sigma of 1.
        const double sigma = peak.fwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
        // The tail moves counts down by whole channels, k with weight 2^(-k / tail) over six
        // halvings, as the detector response of the library is built.
        std::vector<double> shifts{1.0};
        // A tail of 2 gives 12 shifts besides the unshifted peak. A tail of 0 gives none, so the
        // division by the tail is never reached.
        const auto tailLength = static_cast<int32_t>(6.0f * peak.tail + 0.5f);
        for (int32_t k = 1; k <= tailLength; ++k) {
            shifts.push_back(std::exp2(-static_cast<double>(k) / peak.tail));
        }
        // Dividing by the sum of weights keeps the area of the peak. A tail of 1 sums to 1.984375.
        double total = 0.0;
        for (double weight : shifts) {
            total += weight;
        }
        // Beyond 8 sigma the contribution is negligible. Counts that would fall outside the
        // spectrum are dropped, so a peak near an end keeps less than its area.
        const double reach = 8.0 * sigma + 1.0;
        for (std::size_t k = 0; k < shifts.size(); ++k) {
            const double centre = peak.channel - static_cast<double>(k);
            const double part = peak.area * shifts[k] / total;
            auto low = std::max<int64_t>(static_cast<int64_t>(std::floor(centre - reach)), 0);
            auto high = std::min<int64_t>(static_cast<int64_t>(std::ceil(centre + reach)), last);
            for (int64_t c = low; c <= high; ++c) {
                counts[static_cast<std::size_t>(c)] += part * GaussianInChannel(c, centre, sigma);
            }
        }
    }
    return counts;
}

std::vector<uint32_t> PoissonCounts(const SyntheticSpectrum& spectrum) {
    std::mt19937 generator(spectrum.seed);
    std::vector<double> expected = ExpectedCounts(spectrum);
    std::vector<uint32_t> counts(expected.size(), 0);
    for (std::size_t c = 0; c < expected.size(); ++c) {
        // The distribution needs a mean above zero; other channels stay at 0 and take no random
        // numbers.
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
        // Negative values are raised to 0 first, since they can't be represented in an unsigned
        // count.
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

// Sets the widths and tails explicitly, although they equal the defaults, so that an earlier CsI
// response is fully replaced.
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

// To be called after a response helper, because those set both tails to zero.
void UseTails(float tailAtEnergy1, float tailAtEnergy2) {
    Module().settings.tail1 = tailAtEnergy1;
    Module().settings.tail2 = tailAtEnergy2;
}

float ChannelAt(float energy) {
    const CalibrationRecord& c = Module().calibration;
    double q = c.quadratic, s = c.slope, o = c.offset;
    // A straight calibration is solved separately, as the formula below would divide by zero.
    if (q == 0.0) {
        return static_cast<float>((energy - o) / s);
    }
    // The root with the plus sign belongs to a rising energy scale. With q 0.001, s 1, o 0 and
    // energy 110 the root is 1.2 and the channel (1.2 - 1) / 0.002 = 100.
    double root = std::sqrt(s * s - 4.0 * q * (o - energy));
    return static_cast<float>((-s + root) / (2.0 * q));
}

SyntheticPeak PeakAt(float energy, float area) {
    float channel = ChannelAt(energy);
    return SyntheticPeak{channel, area, WidthInChannels(channel), TailInChannels(channel)};
}

}  // namespace isoscan
