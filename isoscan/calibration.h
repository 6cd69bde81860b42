// Energy calibration and detector response: channel to energy and back, peak width and
// low-energy tail as functions of energy, and applying a calibration record at the start of a run.
#pragma once

#include <cstdint>

#include "isoscan/exports.h"

namespace isoscan {

// E(x) = q x^2 + s x + o with the calibration in force.
float EnergyOfChannel(float channel);
// For a whole channel the square is formed as an integer.
float EnergyOfChannel(int32_t channel);
float EnergyGradient(float channel);
// The channel of an energy, clamped to the first and last channel of the run.
int32_t ChannelOfEnergy(float energy);

// Peak width (FWHM) and tail in keV. Both never fall with energy: the first evaluation rewrites
// decreasing width or tail settings to the constant value at energy 1.
float Fwhm(float energy);
float Tail(float energy);
float WidthInChannels(float channel);
float TailInChannels(float channel);

// The shift, in channels, between a tailed peak's observed centroid and its model position.
float CentroidCorrection(float channel);

// Makes `record` (null: an all-zero record of kind 0) the calibration in force, appends the
// formula when `print` is set, then computes the efficiency. On a rejected record text 1005 is
// appended and the calibration in force stays.
bool ApplyCalibrationRecord(const CalibrationRecord* record, bool print);

// "E= ..." with the calibration in force.
void AppendCalibrationFormula();

// trunc() into a 32-bit channel number, saturating instead of overflowing.
int32_t TruncToInt(double value);

}  // namespace isoscan
