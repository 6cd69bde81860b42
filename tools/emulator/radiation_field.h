#pragma once

#include <utility>
#include <vector>

#include "tools/emulator/detector_response.h"
#include "tools/emulator/nuclide_table.h"

namespace qarn::emulator {

// The radiation at the instrument: sources given by nuclide and ambient dose
// equivalent rate H*(10) at the detector, over the natural background of
// the ground (K-40 and the uranium and thorium series, with the scattered
// radiation that dominates its low-energy part).
class RadiationField {
  public:
    // Dose rates in uSv/h. Setting a source to 0 (or less) removes it.
    void SetSource(const Nuclide& nuclide, double doseRate);
    void ClearSources();
    void SetBackground(double doseRate);

    const std::vector<std::pair<const Nuclide*, double>>& Sources() const { return sources_; }
    double Background() const { return background_; }

    // The gamma dose rate the field delivers, uSv/h.
    double GammaDoseRate() const;
    // The neutron part, uSv/h, and what the neutron counter sees of it, 1/s.
    double NeutronDoseRate() const;
    double NeutronCountRate() const;

    // What the field's photons leave in the crystal.
    DetectorResponse::Deposits GammaDeposits() const;

    // Ambient dose equivalent per photon fluence, pSv cm^2 (ICRP 74).
    static double FluenceToDose(double energy);

  private:
    std::vector<std::pair<const Nuclide*, double>> sources_;
    double background_ = 0.10;
};

}  // namespace qarn::emulator
