// Full-energy detection efficiency of the detector described by the setup, per channel, with
// the source's self-absorption and the absorber's attenuation from the data pool.
#pragma once

namespace isoscan {

// Fills the efficiency and efficiency uncertainty arrays of the run. On failure the reason
// (1006 to 1009) has been appended to the report.
bool ComputeEfficiency();

// Relative uncertainty of the ratio of the efficiencies at two energies (keV).
float EfficiencyRatioUncertainty(float energy1, float energy2);

// The same with the setup in force, from terms of each energy that can be formed once: for
// comparing many lines with each other.
class EfficiencyRatioModel {
  public:
    struct Terms {
        bool usable = false;
        float window = 0.0f;    // (cutoff / E)^2.7
        float share = 0.0f;     // the part of the efficiency's fall that depends on the energy
        float logRatio = 0.0f;  // ln(E / 1333 keV)
    };

    EfficiencyRatioModel();
    Terms At(float energy) const;
    // EfficiencyRatioUncertainty(energy of one, energy of two).
    float Uncertainty(const Terms& one, const Terms& two) const;
    // No pair of energies gives a negative uncertainty (the accuracies are not negative).
    bool NeverNegative() const;

  private:
    bool usable_ = false;
    float z_ = 0.0f;
    float exponent_ = 0.0f;
    float cutoff_ = 0.0f;
    float accuracyTerm_ = 0.0f;
    float absorberAccuracy_ = 0.0f;
    float detectorTerm_ = 0.0f;
};

}  // namespace isoscan
