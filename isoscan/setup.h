// The setup file ("identify.set"): detector description, calibration and report options.
#pragma once

#include <cstdint>
#include <string>

namespace isoscan {

// LoadSetup: 0 when the file opens (with or without a parameter section), 3 when it cannot.
int32_t LoadSetupFile(const std::u16string& path);

// Loads program folder + "identify.set" when no setup is loaded yet.
void LoadDefaultSetupIfNone();

}  // namespace isoscan
