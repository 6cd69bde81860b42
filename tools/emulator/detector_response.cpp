#include "tools/emulator/detector_response.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "tools/emulator/log_table.h"

namespace qarn::emulator {

namespace {

constexpr double kElectronMass = 510.999;  // keV
constexpr double kDensity = 4.51;          // CsI, g/cm^3
constexpr double kThickness = 2.0;         // cm along the axis facing the field
constexpr double kFaceArea = 3.0;          // cm^2
constexpr double kWindow = 0.27;           // g/cm^2 of aluminium in front of the crystal
constexpr double kOffset = 4.0;            // keV at channel 0
constexpr double kSlopeAtMaximum = 5.6;    // keV per channel at full light yield
constexpr double kDiscriminator = 30.0;    // keV
constexpr double kFwhmAt662 = 0.08 * 661.657;

// Mass attenuation of CsI, cm^2/g; the K edges of iodine (33.2 keV) and
// caesium (36.0 keV) are folded into one step.
const EnergyTable kCsIAttenuation = {{20, 27.0},    {33.1, 8.0},   {33.2, 30.0},  {40, 22.7},
                                     {50, 12.3},    {60, 7.5},     {80, 3.55},    {100, 1.99},
                                     {150, 0.70},   {200, 0.40},   {300, 0.19},   {400, 0.135},
                                     {500, 0.108},  {600, 0.087},  {800, 0.072},  {1000, 0.063},
                                     {1500, 0.050}, {2000, 0.044}, {3000, 0.039}, {5000, 0.036}};

const EnergyTable kAluminiumAttenuation = {{20, 3.44},   {30, 1.13},    {40, 0.57},
                                           {60, 0.28},   {100, 0.17},   {200, 0.12},
                                           {500, 0.084}, {1000, 0.061}, {3000, 0.035}};

// Full-energy share of the interactions in a crystal of this size.
const EnergyTable kPeakToTotal = {{30, 0.99},   {100, 0.95},  {200, 0.80},  {300, 0.65},
                                  {400, 0.53},  {662, 0.36},  {1000, 0.27}, {1332, 0.22},
                                  {1764, 0.18}, {2614, 0.13}, {5000, 0.09}};

// Adds a Gaussian of counts `area` at `energy` with the given FWHM (keV),
// integrated over each channel's width.
void AddGaussian(std::vector<double>& rates, double energy, double fwhm, double area,
                 double temperature) {
    if (area <= 0.0) {
        return;
    }
    double slope = DetectorResponse::Slope(temperature);
    double centre = DetectorResponse::ChannelOfEnergy(energy, temperature);
    double sigma = std::max(fwhm / 2.3548 / slope, 0.05);
    int from = static_cast<int>(std::floor(centre - 6 * sigma));
    int to = static_cast<int>(std::ceil(centre + 6 * sigma));
    from = std::max(from, 0);
    to = std::min(to, DetectorResponse::kChannels - 1);
    auto cumulative = [&](double x) { return 0.5 * std::erfc(-(x - centre) / (sigma * M_SQRT2)); };
    for (int ch = from; ch <= to; ++ch) {
        rates[ch] += area * (cumulative(ch + 0.5) - cumulative(ch - 0.5));
    }
}

// Klein-Nishina distribution of the energy T given to the electron by a
// photon of energy E (unnormalised).
double KleinNishina(double energy, double electron) {
    double eps = energy / kElectronMass;
    double s = electron / energy;
    if (s >= 1.0) {
        return 0.0;
    }
    return 2.0 + s * s / (eps * eps * (1.0 - s) * (1.0 - s)) + s / (1.0 - s) * (s - 2.0 / eps);
}

// Energy deposits (keV bins from 0) of the part of the interactions that do
// not end in the photopeak.
void AddPartialDeposits(std::vector<double>& deposits, double energy, double rate) {
    double eps = energy / kElectronMass;
    double edge = energy * 2.0 * eps / (1.0 + 2.0 * eps);
    int edgeBin = std::min(static_cast<int>(edge), static_cast<int>(deposits.size()) - 1);
    int lineBin = std::min(static_cast<int>(energy), static_cast<int>(deposits.size()) - 1);
    // Single scatters follow Klein-Nishina up to the Compton edge; multiple
    // scatters fill the valley between edge and peak.
    constexpr double kMultiple = 0.12;
    double single = 0.0;
    std::vector<double> shape(edgeBin + 1, 0.0);
    for (int bin = 0; bin <= edgeBin; ++bin) {
        shape[bin] = KleinNishina(energy, bin + 0.5);
        single += shape[bin];
    }
    if (single > 0.0) {
        for (int bin = 0; bin <= edgeBin; ++bin) {
            deposits[bin] += rate * (1.0 - kMultiple) * shape[bin] / single;
        }
    }
    int valley = lineBin - edgeBin;
    if (valley > 0) {
        for (int bin = edgeBin + 1; bin <= lineBin; ++bin) {
            deposits[bin] += rate * kMultiple / valley;
        }
    } else {
        deposits[lineBin] += rate * kMultiple;
    }
}

// Photons scattered back into the crystal from the material behind it
// (hand, table, housing): a broad peak near E / (1 + 2E/mc^2).
void AddBackscatter(std::vector<double>& deposits, double energy, double rate) {
    if (energy < 100.0) {
        return;
    }
    double eps = energy / kElectronMass;
    double back = energy / (1.0 + 2.0 * eps);
    double share = 0.05 * (1.0 - std::exp(-energy / 300.0));
    double spread = 0.10 * back;  // the range of scattering angles
    int from = std::max(0, static_cast<int>(back - 4 * spread));
    int to = std::min(static_cast<int>(deposits.size()) - 1, static_cast<int>(back + 4 * spread));
    double norm = 0.0;
    std::vector<double> shape(to - from + 1);
    for (int bin = from; bin <= to; ++bin) {
        double d = (bin + 0.5 - back) / spread;
        shape[bin - from] = std::exp(-0.5 * d * d);
        norm += shape[bin - from];
    }
    for (int bin = from; bin <= to && norm > 0; ++bin) {
        deposits[bin] += rate * share * shape[bin - from] / norm;
    }
}

}  // namespace

double DetectorResponse::Gain(double temperature) {
    double d = temperature - 18.0;
    double curvature = d < 0 ? 6.0e-5 : 3.5e-5;
    return std::max(0.5, 1.0 - curvature * d * d);
}

double DetectorResponse::Offset() {
    return kOffset;
}

double DetectorResponse::Slope(double temperature) {
    return kSlopeAtMaximum / Gain(temperature);
}

double DetectorResponse::ChannelOfEnergy(double energy, double temperature) {
    return (energy - kOffset) / Slope(temperature);
}

int DetectorResponse::CutoffChannel(double temperature) {
    return static_cast<int>(std::floor(ChannelOfEnergy(kDiscriminator, temperature))) + 1;
}

double DetectorResponse::Fwhm(double energy) {
    return kFwhmAt662 * std::sqrt(std::max(energy, 1.0) / 661.657);
}

double DetectorResponse::Efficiency(double energy) {
    double window = std::exp(-InterpolateLogLog(kAluminiumAttenuation, energy) * kWindow);
    double interaction =
        1.0 - std::exp(-InterpolateLogLog(kCsIAttenuation, energy) * kDensity * kThickness);
    return window * interaction;
}

double DetectorResponse::FaceArea() {
    return kFaceArea;
}

double DetectorResponse::PeakToTotal(double energy) {
    return InterpolateLogLog(kPeakToTotal, energy);
}

void DetectorResponse::AddLine(Deposits& deposits, double energy, double flux) {
    double rate = flux * Efficiency(energy);
    if (rate <= 0.0) {
        return;
    }
    double peak = PeakToTotal(energy);
    // Just above the K edges a share of the photoelectric events lets an
    // iodine K x-ray (28.6 keV) escape.
    double escape = 0.0;
    if (energy > 33.2 && energy < 250.0) {
        escape = 0.12 * std::exp(-(energy - 33.2) / 50.0);
    }
    deposits.peaks.push_back({energy, rate * peak * (1.0 - escape)});
    if (escape > 0.0) {
        deposits.peaks.push_back({energy - 28.6, rate * peak * escape});
    }
    AddPartialDeposits(deposits.bins, energy, rate * (1.0 - peak));
    AddBackscatter(deposits.bins, energy, rate);
}

void DetectorResponse::AddContinuum(Deposits& deposits, const std::vector<double>& fluence) {
    int bins = std::min(fluence.size(), deposits.bins.size());
    for (int bin = 0; bin < bins; ++bin) {
        if (fluence[bin] <= 0.0) {
            continue;
        }
        double energy = bin + 0.5;
        double rate = fluence[bin] * Efficiency(energy);
        double peak = PeakToTotal(energy);
        deposits.bins[bin] += rate * peak;
        AddPartialDeposits(deposits.bins, energy, rate * (1.0 - peak));
    }
}

std::vector<double> DetectorResponse::Fold(const Deposits& deposits, double temperature) {
    std::vector<double> rates(kChannels, 0.0);
    for (const auto& peak : deposits.peaks) {
        AddGaussian(rates, peak.energy, Fwhm(peak.energy), peak.rate, temperature);
    }
    for (size_t bin = 0; bin < deposits.bins.size(); ++bin) {
        if (deposits.bins[bin] > 0.0) {
            double energy = bin + 0.5;
            AddGaussian(rates, energy, Fwhm(energy), deposits.bins[bin], temperature);
        }
    }
    int cutoff = CutoffChannel(temperature);
    for (int ch = 0; ch < cutoff && ch < kChannels; ++ch) {
        rates[ch] = 0.0;
    }
    return rates;
}

}  // namespace qarn::emulator
