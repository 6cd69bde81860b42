#pragma once

// The instrument's temperature table as the calibration screens change it:
// the entry of a temperature's band, and the table written back to the
// instrument with the settings image and its backup.

#include "link/settings_record.h"

namespace qarn::frame {
class Services;
}
namespace qarn::link {
struct InstrumentSettings;
}

namespace qarn::spectrum {

// The table entry of the temperature's band.
link::TableEntry& BandEntry(link::InstrumentSettings& instrument, int temperature);

// Writes the program's copy of the settings image (record and table) to the
// instrument, then the instrument's backup file. False when the write failed
// (or there is no instrument link); the copy stays as it is.
bool WriteCalibrationTable(frame::Services& services);

}  // namespace qarn::spectrum
