#pragma once

#include <string>

#include "tools/emulator/instrument.h"

namespace qarn::emulator {

// Keeps what the instrument remembers across runs in a folder: the settings
// image ("settings.bin"), the event memory ("history.bin") and the switches,
// coefficients, thresholds, interval, clock and dose ("instrument.conf").
// Files are replaced atomically.

enum class LoadResult { Loaded, Fresh, Damaged };

// Fresh when the folder holds no state yet; Damaged (with a message) when a
// file is unreadable or does not fit, in which case the factory state stays
// for that part.
LoadResult LoadInstrumentState(const std::string& folder, Instrument& instrument,
                               std::string& message);

bool SaveInstrumentState(const std::string& folder, Instrument& instrument, std::string& error);

}  // namespace qarn::emulator
