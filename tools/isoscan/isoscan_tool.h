// The isoscan command line: nuclide identification and europium-152 calibration of a spectrum
// file through the exports of libIsoscan2.so.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace isoscan_tool {

enum ExitStatus {
    kExitOk = 0,
    kExitCalibrationFailed = 1,  // calibrate-eu152 ran but found no calibration
    kExitGoalsMissed = 1,        // quality: the grid missed one of the goals
    kExitBadInput = 2,           // usage, unreadable or malformed files, rejected setup or library
    kExitNotWritten = 3,         // calibrate-eu152 --write: calibrated, but the setup not written
};

std::string HelpText();

// `arguments` without the program name. The report goes to `out` (UTF-8, LF line ends), errors
// to `err`.
int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace isoscan_tool
