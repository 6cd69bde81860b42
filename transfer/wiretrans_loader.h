#pragma once

// libWiretrans.so as its callers load it: from a folder (the running
// program's), with its three functions looked up by name.

#include <filesystem>
#include <optional>

#include "platform/library/loaded_library.h"
#include "transfer/wiretrans.h"

namespace qarn::transfer {

inline constexpr const char* kWiretransFileName = "libWiretrans.so";

struct WiretransLibrary {
    platform::LoadedLibrary library;
    StartConnectionFn startConnection;
    SendRecvBrowserDataFn sendRecvBrowserData;
    DisconnectFn disconnect;
};

// Nothing when the file is missing (errno ENOENT), does not load or lacks one
// of the functions (it is unloaded again then).
std::optional<WiretransLibrary> LoadWiretrans(const std::filesystem::path& folder);

}  // namespace qarn::transfer
