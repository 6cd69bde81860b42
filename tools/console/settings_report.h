#pragma once

#include <ostream>

#include "link/settings_image.h"

namespace qarn::console {

// Prints a decoded settings image for service staff: every named field of the
// record, the temperature table, the calibration record, and checksum status.
void PrintSettingsReport(std::ostream& out, const link::DecodedImage& image);

}  // namespace qarn::console
