#pragma once

#include <filesystem>
#include <optional>

#include "gnss/gnsslink.h"
#include "platform/library/loaded_library.h"
#include "transfer/wiretrans_loader.h"

namespace qarn::gpstransfer {

// The two libraries the GPS transfer works through, loaded from the running
// program's folder and their functions looked up by name: libWiretrans.so
// (transfer/wiretrans_loader.h) and libGnsslink.so.

struct GnsslinkLibrary {
    qarn::platform::LoadedLibrary library;
    decltype(&InitGnsslink) initGnsslink;
    decltype(&GetGPSData) getGpsData;
    decltype(&CloseGnsslink) closeGnsslink;
};

// Nothing when the file is missing or lacks one of the functions.
std::optional<GnsslinkLibrary> LoadGnsslink(const std::filesystem::path& folder);

}  // namespace qarn::gpstransfer
