#pragma once

// The identification settings: kept in the instrument's settings record (the
// master copy) and in the library's setup file "Identify.set", which the
// program fills from the record at every connection.

#include <vector>

#include "link/settings_record.h"
#include "spectrum/setup_file.h"

namespace qarn::spectrum {

// The setup values written at every connection, from the settings record:
// search sensitivity and resolution ("%.1f"), temperature variation ("%.2f"),
// FWHM1 and FWHM2 ("%.1f"), FWexp 1 and 2 ("%.4f"), Energy 1 and 2 ("%.2f").
std::vector<SetupValue> ConnectionSetupValues(const link::SettingsRecord& record);

}  // namespace qarn::spectrum
