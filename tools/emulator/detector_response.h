#pragma once

#include <vector>

namespace qarn::emulator {

// Response of the instrument's pocket CsI(Tl) scintillator with its
// photodiode and 512-channel analyser: where an energy lands, how wide a
// line is, how often a photon is seen and how its energy is shared between
// photopeak, Compton continuum and backscatter.
class DetectorResponse {
  public:
    static constexpr int kChannels = 512;

    // Relative light yield of CsI(Tl) against temperature in degrees
    // Celsius, 1 at its maximum near room temperature, falling off on both
    // sides and faster in the cold.
    static double Gain(double temperature);

    // Linear energy scale of the analyser at a temperature:
    // E = Offset() + Slope(T) * channel, in keV.
    static double Offset();
    static double Slope(double temperature);
    static double ChannelOfEnergy(double energy, double temperature);

    // The lowest usable channel: the discriminator sits at a fixed energy,
    // so its channel moves with the gain.
    static int CutoffChannel(double temperature);

    // Full width at half maximum in keV: about 8 % at 662 keV, growing as
    // the square root of the energy.
    static double Fwhm(double energy);

    // Probability that a photon of this energy falling on the crystal's face
    // leaves a signal at all (window transmission times interaction).
    static double Efficiency(double energy);
    // Front face of the crystal in cm^2.
    static double FaceArea();

    // Share of the interacting photons that deposit their full energy.
    static double PeakToTotal(double energy);

    // What the photons leave in the crystal before the resolution smears
    // it: full-energy deposits at exact energies and everything else in
    // 1-keV bins, in counts per second.
    struct Deposits {
        struct Peak {
            double energy;
            double rate;
        };
        std::vector<Peak> peaks;
        std::vector<double> bins = std::vector<double>(4096, 0.0);
    };

    // Photons of one energy falling on the face at `flux` per second.
    static void AddLine(Deposits& deposits, double energy, double flux);

    // A continuum of photons: `fluence` is photons per second per keV on
    // the face, on 1-keV bins from 0 keV.
    static void AddContinuum(Deposits& deposits, const std::vector<double>& fluence);

    // Expected counts per second in each of the kChannels channels at a
    // temperature, the discriminator's cut-off applied.
    static std::vector<double> Fold(const Deposits& deposits, double temperature);
};

}  // namespace qarn::emulator
