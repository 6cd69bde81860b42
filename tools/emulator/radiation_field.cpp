/*
 * Turns sources and ground background, all held as dose rates, into gamma and neutron dose totals,
 * a neutron count rate and the photons handed to the detector model. The setters only change the
 * stored rates; each getter works from them afresh. GammaDeposits goes the reverse way from dose
 * to fluence, dividing by the same FluenceToDose coefficients, so the photons it deposits carry
 * the gamma dose that GammaDoseRate reports.
 */
#include "tools/emulator/radiation_field.h"

#include <algorithm>
#include <cmath>

#include "tools/emulator/log_table.h"

namespace qarn::emulator {

namespace {

constexpr double kNeutronSensitivity = 0.5;    // counts per second per uSv/h
constexpr double kNeutronBackground = 0.02;    // counts per second, cosmic
constexpr double kBackgroundLineShare = 0.55;  // unscattered part of the ground's dose

// pSv cm^2 against keV.
const EnergyTable kDoseCoefficients = {
    {10, 0.061},  {15, 0.83},   {20, 1.05},   {30, 0.81},  {40, 0.64},   {50, 0.55},
    {60, 0.51},   {80, 0.53},   {100, 0.61},  {150, 0.89}, {200, 1.20},  {300, 1.80},
    {400, 2.38},  {500, 2.93},  {600, 3.44},  {800, 4.38}, {1000, 5.20}, {1500, 6.90},
    {2000, 8.60}, {3000, 11.1}, {4000, 13.4}, {5000, 15.5}};

// Dose per unit fluence of decays of a nuclide, pSv cm^2.
double DosePerDecay(const Nuclide& nuclide) {
    double dose = 0.0;
    for (const GammaLine& line : nuclide.lines) {
        dose += line.intensity * RadiationField::FluenceToDose(line.energy);
    }
    return dose;
}

// Adds the lines of a nuclide delivering `doseRate` uSv/h.
void AddNuclide(DetectorResponse::Deposits& deposits, const Nuclide& nuclide, double doseRate) {
    double perDecay = DosePerDecay(nuclide);
    // A nuclide without gamma lines has no dose per decay and would divide by zero below.
    if (perDecay <= 0.0 || doseRate <= 0.0) {
        return;
    }
    // 1e6 / 3600 turns uSv/h into pSv/s. With a single line of intensity 0.5 at 1000 keV, perDecay
    // is 0.5 * 5.20 = 2.6, so 0.1 uSv/h is 27.8 pSv/s, or about 10.7 decays and 5.3 photons per
    // cm^2 per second.
    double decays = doseRate * 1e6 / 3600.0 / perDecay;  // per cm^2 per second
    for (const GammaLine& line : nuclide.lines) {
        DetectorResponse::AddLine(deposits, line.energy,
                                  decays * line.intensity * DetectorResponse::FaceArea());
    }
}

// Scattered radiation of the ground: falling with energy, absorbed away
// below some 50 keV on its way through air and ground.
std::vector<double> ScatteredShape() {
    std::vector<double> shape(3000, 0.0);
    // Bins are 1 keV wide and taken at their centre; those below 20 keV stay zero. The value is
    // about 0.63 at 20.5 keV, 1.11 at 60.5 keV and 0.93 at 100.5 keV.
    for (int bin = 20; bin < 3000; ++bin) {
        double e = bin + 0.5;
        shape[bin] = std::pow(e / 100.0, -1.1) * (1.0 - std::exp(-std::pow(e / 60.0, 2.0)));
    }
    return shape;
}

}  // namespace

void RadiationField::SetSource(const Nuclide& nuclide, double doseRate) {
    // Sources are matched by address, not by name, and the pointer is kept, so the nuclide object
    // must outlive its entry here.
    auto it = std::find_if(sources_.begin(), sources_.end(),
                           [&](const auto& s) { return s.first == &nuclide; });
    if (doseRate <= 0.0) {
        if (it != sources_.end()) {
            sources_.erase(it);
        }
        return;
    }
    if (it != sources_.end()) {
        it->second = doseRate;
    } else {
        sources_.emplace_back(&nuclide, doseRate);
    }
}

void RadiationField::ClearSources() {
    sources_.clear();
}

void RadiationField::SetBackground(double doseRate) {
    background_ = std::max(0.0, doseRate);
}

double RadiationField::GammaDoseRate() const {
    // The whole ground background counts as gamma dose; its neutrons appear only as the constant
    // in NeutronCountRate.
    double dose = background_;
    for (const auto& [nuclide, rate] : sources_) {
        dose += rate * (1.0 - nuclide->neutronShare);
    }
    return dose;
}

double RadiationField::NeutronDoseRate() const {
    double dose = 0.0;
    for (const auto& [nuclide, rate] : sources_) {
        dose += rate * nuclide->neutronShare;
    }
    return dose;
}

double RadiationField::NeutronCountRate() const {
    return kNeutronBackground + kNeutronSensitivity * NeutronDoseRate();
}

DetectorResponse::Deposits RadiationField::GammaDeposits() const {
    DetectorResponse::Deposits deposits;
    for (const auto& [nuclide, rate] : sources_) {
        AddNuclide(deposits, *nuclide, rate * (1.0 - nuclide->neutronShare));
    }
    if (background_ > 0.0) {
        // Of 0.10 uSv/h, 0.055 goes to the lines, split 0.0165, 0.0165 and 0.022, and 0.045 to the
        // scattered part. The three shares must add up to 1 to keep the total dose.
        double lines = background_ * kBackgroundLineShare;
        AddNuclide(deposits, *FindNuclide("K-40"), 0.30 * lines);
        AddNuclide(deposits, *FindNuclide("Ra-226"), 0.30 * lines);
        AddNuclide(deposits, *FindNuclide("Th-232"), 0.40 * lines);
        // The shape does not depend on the field, so it is computed once and kept for later calls.
        static const std::vector<double> shape = ScatteredShape();
        double dosePerUnit = 0.0;  // pSv cm^2 for unit shape
        for (size_t bin = 0; bin < shape.size(); ++bin) {
            dosePerUnit += shape[bin] * FluenceToDose(bin + 0.5);
        }
        // Dividing by the dose of the unscaled shape makes the continuum deliver exactly its
        // share, whatever the absolute height of ScatteredShape.
        double scale = background_ * (1.0 - kBackgroundLineShare) * 1e6 / 3600.0 / dosePerUnit;
        std::vector<double> fluence(shape.size());
        for (size_t bin = 0; bin < shape.size(); ++bin) {
            fluence[bin] = shape[bin] * scale * DetectorResponse::FaceArea();
        }
        DetectorResponse::AddContinuum(deposits, fluence);
    }
    return deposits;
}

double RadiationField::FluenceToDose(double energy) {
    return InterpolateLogLog(kDoseCoefficients, energy);
}

}  // namespace qarn::emulator
