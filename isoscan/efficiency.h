// Full-energy detection efficiency of the detector described by the setup, per channel, with
// the source's self-absorption and the absorber's attenuation from the data pool.
#pragma once

namespace isoscan {

// Fills the efficiency and efficiency uncertainty arrays of the run. On failure the reason
// (1006 to 1009) has been appended to the report.
bool ComputeEfficiency();

// Relative uncertainty of the ratio of the efficiencies at two energies (keV).
float EfficiencyRatioUncertainty(float energy1, float energy2);

}  // namespace isoscan
