/*
 * Computes the detector's efficiency and its uncertainty for each channel in range, and the
 * uncertainty of the ratio of two efficiencies. Both paths turn the settings into the same
 * DetectorModel. ComputeEfficiency also loads the data pool and multiplies in the self-absorption
 * of the source and the transmission of the absorber, writing to the module's run arrays, which
 * must be allocated beforehand. EfficiencyRatioModel needs no data pool: it copies what it needs
 * from the settings when constructed, after which At forms the terms of one energy and Uncertainty
 * combines two of them.
 */
#include "isoscan/efficiency.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "isoscan/calibration.h"
#include "isoscan/data_pool.h"
#include "isoscan/report.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

constexpr double kPerReferenceEnergy = 0.0007501875468867217;  // 1/1333 keV
constexpr float kReferenceEnergy = 1333.0f;
constexpr float kWindowExponent = 2.7f;

// Thickness of germanium that stops as much as the crystal of each detector type.
float EffectiveThickness(const Settings& s) {
    switch (s.detectorType) {
        case 0:
            return s.detectorThickness;
        case 1:
            return s.detectorThickness * 1.127819538f;
        case 2:
            return s.detectorThickness * 0.689849615f;
        case 3:
            return s.detectorThickness * 0.847744405f;
        default:
            // An unknown type gives no thickness, which both callers take as unsuitable settings.
            return 0.0f;
    }
}

struct DetectorModel {
    float z;             // from the area per relative efficiency
    float av;            // energy exponent of the fall of the efficiency
    float cutoff;        // keV, where the entrance windows take their toll
    float accuracyTerm;  // C
};

DetectorModel Model(const Settings& s, float thickness) {
    // Area 14 and relative efficiency 0.15 give t = 93.33 * 0.10638298 = 9.929. The root for z
    // below is real only for t of at least 1, that is for an area of at least 9.4 times the
    // relative efficiency.
    float t = (s.detectorArea / s.relativeEfficiency) * 0.10638298f;
    float volume = s.detectorArea * thickness;
    float windows = 0.119f * s.windowBeryllium + 7.08f * s.windowAluminium +
                    139.0f * s.windowGermanium + 120.0f * s.windowIron;
    DetectorModel model{};
    model.z = std::sqrt(t * t - 1.0f);
    model.av = 2.14f - 0.273f * std::log(volume + 0.042f);
    // The root here cancels against the power 2.7 applied later, so the window loss is linear in
    // the window thicknesses. The floor of 1 keV keeps the cutoff positive without any window, as
    // Uncertainty divides by it.
    model.cutoff = std::max(10.0f * std::pow(windows, 1.0f / kWindowExponent), 1.0f);
    model.accuracyTerm = s.detectorAccuracy * volume * 0.546f / (volume + 0.042f);
    return model;
}

float RelativeToReference(float energy, float exponent) {
    return static_cast<float>(
        std::pow(static_cast<double>(energy) * kPerReferenceEnergy, static_cast<double>(exponent)));
}

// Walks one material table along the rising channel energies.
class AttenuationLookup {
  public:
    // Keeps a reference, so the table must outlive the lookup. The position moves only upwards
    // between calls: energies have to be asked for in rising order, and a new pass needs a new
    // lookup.
    explicit AttenuationLookup(const MaterialTable& table) : table_(table) {}

    // False when the table has no usable values around `energy`.
    bool At(float energy, float& attenuation) {
        const auto& e = table_.energy;
        const auto& mu = table_.attenuation;
        auto size = static_cast<int32_t>(e.size());
        if (size < 2) {
            return false;
        }
        // k_ is the upper end of the interval and starts at 1, so k_ - 1 is valid. A zero energy
        // marks the unfilled rest of a table and stops the walk. Energies outside the table are
        // extrapolated from its first or last interval.
        while (energy > e[k_] && k_ < size - 1 && e[k_ + 1] != 0.0f) {
            ++k_;
        }
        // Written as a negation so that a NaN in these values is refused as well.
        if (!(e[k_] > 0.0f && mu[k_ - 1] > 0.0f && mu[k_] > 0.0f)) {
            return false;
        }
        float low = 1.0f / std::sqrt(mu[k_ - 1]);
        float high = 1.0f / std::sqrt(mu[k_]);
        // Linear in 1/sqrt(mu). With mu = 4 at 100 keV and 1 at 400 keV, 175 keV gives 0.5 +
        // 75/300 * 0.5 = 0.625, so mu = 1/0.390625 = 2.56.
        float inverseRoot = low + (energy - e[k_ - 1]) / (e[k_] - e[k_ - 1]) * (high - low);
        attenuation = 1.0f / (inverseRoot * inverseRoot);
        return true;
    }

  private:
    const MaterialTable& table_;
    int32_t k_ = 1;
};

// Dropping the pool makes the next computation read the file again instead of reusing tables that
// may be the cause of the failure.
bool FailWith(int32_t text) {
    AppendNumbered(text);
    ReleaseDataPool();
    return false;
}

}  // namespace

bool ComputeEfficiency() {
    if (!LoadDataPool()) {
        return false;
    }
    ModuleState& module = Module();
    const Settings& s = module.settings;
    float thickness = EffectiveThickness(s);
    if (s.relativeEfficiency <= 0.0f || thickness <= 0.0f || s.detectorArea <= 0.0f) {
        return FailWith(1009);
    }
    const DetectorModel model = Model(s, thickness);
    const float z2 = model.z * model.z;
    const float ay = (1.0f / z2 + 1.0f) * s.detectorAccuracy * 3.19f;
    RunArrays& run = module.run;
    const DataPool& pool = module.dataPool;
    AttenuationLookup sourceLookup(pool.source);
    AttenuationLookup absorberLookup(pool.absorber);
    const float sourceMass = pool.source.density * s.sourceThickness;
    const float absorberMass = pool.absorber.density * s.absorberThickness;

    // The rising channel order is what the two lookups rely on. Channels outside the range keep
    // their former values.
    for (int32_t i = module.firstChannel; i <= module.lastChannel && i < module.channelCount; ++i) {
        float energy = EnergyOfChannel(i);
        // The logarithm and the division below need a positive energy.
        if (energy <= 0.0f) {
            run.efficiency[i] = 0.0f;
            run.efficiencyUncertainty[i] = 0.0f;
            continue;
        }
        float x = RelativeToReference(energy, 2.0f * model.av);
        float window = std::pow(model.cutoff / energy, kWindowExponent);
        // At 1333 keV x is 1 and the root becomes sqrt(z2 + 1) = t, so apart from the windows the
        // efficiency is 1/t, or 0.1007 for t = 9.929.
        float efficiency = std::exp(-window) / std::sqrt(x * z2 + 1.0f);
        // The relative uncertainty times the efficiency. At 1333 keV the logarithm vanishes and
        // the factor in `ay` cancels against the divisor, leaving 3.19 * detectorAccuracy plus the
        // window term.
        float uncertainty =
            efficiency * ((std::log(energy / kReferenceEnergy) * model.accuracyTerm + ay) /
                              (1.0f / (z2 * x) + 1.0f) +
                          s.absorberAccuracy * window);

        float mu = 0.0f;
        // Looked up even for a source without thickness, so a faulty table ends the computation in
        // any case. Channels already done keep their new values.
        if (!sourceLookup.At(energy, mu)) {
            return FailWith(1008);
        }
        float selfAbsorption = 1.0f;
        // The mean transmission over the depth of the source. It tends to 1 for a thin source, but
        // at zero the formula would be 0/0, hence the condition.
        if (s.sourceThickness > 0.0f && pool.source.density > 0.0f) {
            float optical = mu * sourceMass;
            selfAbsorption = (1.0f - std::exp(-optical)) / optical;
        }
        if (!absorberLookup.At(energy, mu)) {
            return FailWith(1008);
        }
        float transmission = std::exp(-mu * absorberMass);
        float factor = selfAbsorption * transmission;
        efficiency *= factor;
        uncertainty *= factor;
        run.efficiency[i] = efficiency < 1e-12f ? 0.0f : efficiency;
        run.efficiencyUncertainty[i] = uncertainty;
    }
    return true;
}

EfficiencyRatioModel::EfficiencyRatioModel() {
    const Settings& s = Module().settings;
    const float thickness = EffectiveThickness(s);
    // An area above 10 times the relative efficiency keeps t above 1.06, so that z is real and
    // clearly above zero before it is divided by.
    usable_ = !(s.relativeEfficiency <= 0.0f || s.detectorArea <= 10.0f * s.relativeEfficiency ||
                thickness <= 0.0f || s.detectorArea <= 0.0f);
    if (!usable_) {
        return;
    }
    const DetectorModel model = Model(s, thickness);
    z_ = model.z;
    exponent_ = 2.0f * model.av;
    cutoff_ = model.cutoff;
    accuracyTerm_ = model.accuracyTerm;
    absorberAccuracy_ = s.absorberAccuracy;
    // Uncertainty multiplies this by 1/z, which gives the same (1/z^2 + 1) * accuracy * 3.19 as
    // `ay` in ComputeEfficiency.
    detectorTerm_ = (1.0f / z_ + z_) * s.detectorAccuracy * 3.19f;
}

EfficiencyRatioModel::Terms EfficiencyRatioModel::At(float energy) const {
    Terms terms;
    terms.usable = usable_ && !(energy <= 1.0f);
    if (terms.usable) {
        terms.window = std::pow(cutoff_ / energy, kWindowExponent);
        terms.share = 1.0f / ((1.0f / (z_ * z_)) / RelativeToReference(energy, exponent_) + 1.0f);
        terms.logRatio = std::log(energy / kReferenceEnergy);
    }
    return terms;
}

// Each contribution is the absolute difference of a term at the two energies, so what both share
// cancels: the order of the energies does not matter and equal energies give 0. Unusable terms
// also give 0, which therefore does not prove a precise ratio.
float EfficiencyRatioModel::Uncertainty(const Terms& one, const Terms& two) const {
    if (!one.usable || !two.usable) {
        return 0.0f;
    }
    const float k = std::fabs(two.window - one.window);
    return std::fabs(two.share * two.logRatio - one.logRatio * one.share) * accuracyTerm_ +
           (k / cutoff_) * absorberAccuracy_ * cutoff_ * kWindowExponent +
           std::fabs(two.share - one.share) * (1.0f / z_) * detectorTerm_;
}

// The uncertainty is a sum of absolute differences times these factors, so their signs decide.
// Infinite factors are excluded because infinity times a zero difference is NaN.
bool EfficiencyRatioModel::NeverNegative() const {
    return !usable_ || (accuracyTerm_ >= 0.0f && absorberAccuracy_ >= 0.0f && cutoff_ > 0.0f &&
                        z_ > 0.0f && detectorTerm_ >= 0.0f && std::isfinite(accuracyTerm_) &&
                        std::isfinite(absorberAccuracy_) && std::isfinite(cutoff_) &&
                        std::isfinite(z_) && std::isfinite(detectorTerm_));
}

// Builds the model anew on each call; loops over many pairs should keep one EfficiencyRatioModel
// and its terms.
float EfficiencyRatioUncertainty(float energy1, float energy2) {
    const EfficiencyRatioModel model;
    return model.Uncertainty(model.At(energy1), model.At(energy2));
}

}  // namespace isoscan
