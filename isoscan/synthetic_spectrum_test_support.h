// Synthetic gamma spectra for the tests: peaks of Gaussian shape with an exponential low-energy
// tail (in whole-channel steps over six halvings, as the library models it) on a continuum, as
// expected values or with Poisson noise from a fixed seed.
#pragma once

#include <cstdint>
#include <vector>

namespace isoscan {

struct SyntheticPeak {
    float channel = 0.0f;  // position of the Gaussian's centre, channels
    float area = 0.0f;     // counts in the peak
    float fwhm = 1.0f;     // channels
    float tail = 0.0f;     // channels over which the low-energy tail halves; 0 for none
};

struct SyntheticSpectrum {
    int32_t channels = 512;
    float flat = 0.0f;            // counts per channel everywhere
    float continuum = 0.0f;       // counts per channel at channel 0 of a falling continuum
    float continuumDecay = 0.0f;  // channels over which that continuum falls by a factor e
    std::vector<SyntheticPeak> peaks;
    uint32_t seed = 20261222;
};

// Expected counts per channel (the peak shapes integrated over each channel).
std::vector<double> ExpectedCounts(const SyntheticSpectrum& spectrum);
// One Poisson draw of the expected counts, the same for the same seed.
std::vector<uint32_t> PoissonCounts(const SyntheticSpectrum& spectrum);
// The expected counts rounded, without noise.
std::vector<uint32_t> RoundedCounts(const SyntheticSpectrum& spectrum);

// Detector responses in the library's settings and calibration in force (module state):
// a pocket CsI(Tl) spectrometer of 512 channels as the factory setup describes it (square-root
// width model, 23 keV at 122 keV, 74 keV at 1333 keV) at `slope` keV per channel, and a
// germanium detector with the library's default widths (0.7 keV at 122 keV, 2.0 keV at 1333 keV).
void UseCsIResponse(float slope = 3.0f, int32_t detectorType = 3);
void UseGermaniumResponse(float slope = 0.5f);
// Low-energy tails (keV) at the two energies of the width model.
void UseTails(float tailAtEnergy1, float tailAtEnergy2);

// Channel of an energy (fractional) by the calibration in force.
float ChannelAt(float energy);
// A peak at `energy` keV with the width and tail that the library's models expect there.
SyntheticPeak PeakAt(float energy, float area);

}  // namespace isoscan
