#pragma once

// The energy calibration in force: E = A + B * channel, the peak-width
// correction dFWHM and the rebinning coefficients K1, K2, chosen for a
// temperature from the instrument's table of 20 bands.

#include <cstdint>
#include <optional>
#include <span>

#include "isoscan/exports.h"
#include "link/settings_record.h"

namespace qarn::spectrum {

struct EnergyCalibration {
    double a = 0;      // keV
    double b = 0;      // keV per channel
    double dFwhm = 0;  // keV
    double k1 = 0;
    double k2 = 0;

    double EnergyOf(double channel) const { return a + b * channel; }
    // Nothing when B is 0.
    std::optional<double> ChannelOf(double energy) const;
};

// The two europium-152 lines by which spectra tell their energy scale: in
// spectrum files and in the record handed to the identification library.
inline constexpr double kReferenceEnergy1 = 1408.0;  // keV
inline constexpr double kReferenceEnergy2 = 344.28;  // keV

// The channels of the two reference energies; both 0 when B is 0.
struct ReferenceChannels {
    double channel1 = 0;
    double channel2 = 0;
};
ReferenceChannels ReferenceChannelsOf(const EnergyCalibration& calibration);

// The two-point record (kind 2, status 1) of the identification library.
::CalibrationRecord IdentificationCalibration(const EnergyCalibration& calibration);

// Interpolates A, B and dFWHM between the entry of the temperature's band and
// the next one (band 19 as it is); K1 and K2 are the band's own. An entry the
// instrument never wrote (its coefficients are no numbers) takes no part: a
// missing next entry leaves the band's own values, a missing band takes the
// nearest present one as it is, and a table without any gives no scale (all
// 0). Coefficients K1, K2 that are no numbers count as 0.
EnergyCalibration SelectCalibration(const link::TemperatureTable& table, int temperature);

// The peak width at a reference energy: the identification setting's width
// plus the calibration's correction (taken as a 32-bit float, as the
// instrument keeps it).
double PeakWidthAt(double settingFwhm, const EnergyCalibration& calibration);

// Rewrites counts on the linear channel scale the coefficients describe;
// K1 = K2 = 0, or a coefficient that is no number, changes nothing. A background channel, when
// given, is moved to the new channel its old position falls in. Old channels past the end read as
// empty, so no coefficients can read beyond the spectrum.
void ScaleSpectrum(std::span<uint32_t> counts, double k1, double k2,
                   uint16_t* backgroundChannel = nullptr);

}  // namespace qarn::spectrum
