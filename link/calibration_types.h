#pragma once

#include <cstdint>
#include <span>

#include "link/settings_record.h"

namespace qarn::link {

// Gap filling of the built-in calibration lists: a missing entry (area -1, or
// background channel 65535) takes the values of the nearest present entry
// before it; entries before the first present one take the first present one.
// A list without any present entry stays as it is.
void FillMissingEntries(std::span<CalibrationPoint> points);
void FillMissingEntries(std::span<uint16_t> backgroundChannels);

// The lines the calibration types aim at, keV.
constexpr double kCaesiumLine = 661.66;
constexpr double kPotassiumLine = 1460.83;
constexpr double kThirdListEnergy = 1.0;

// New A and B per band from the record's calibration point lists:
// 1 puts 661.66 keV on the first list's channel, 2 puts 1460.83 keV on the
// second list's channel, 4 puts 1.0 keV on the third list's, 3 fits a line
// through both of the first two. Other types change nothing.
void ApplyCalibrationType(int calibrationType, const SettingsRecord& record,
                          TemperatureTable& table);

}  // namespace qarn::link
