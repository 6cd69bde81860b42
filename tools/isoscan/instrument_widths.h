// The peak widths the program writes into "Identify.set" at every connection, taken from the
// instrument's settings image: here the image of the instrument emulator as it leaves the
// factory.
#pragma once

#include <map>
#include <string>

namespace isoscan_tool {

// Setup keys and value lines, in the program's formats.
std::map<std::string, std::string> InstrumentWidths();

}  // namespace isoscan_tool
