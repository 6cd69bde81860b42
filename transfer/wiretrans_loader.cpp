/*
 * Loads the library from a folder and hands it out together with its three functions, or not at
 * all if one is absent.
 */
#include "transfer/wiretrans_loader.h"

namespace qarn::transfer {

std::optional<WiretransLibrary> LoadWiretrans(const std::filesystem::path& folder) {
    auto library = platform::LoadedLibrary::Load(folder / kWiretransFileName);
    if (!library) {
        return std::nullopt;
    }
    auto* start = reinterpret_cast<StartConnectionFn>(library->Find("StartConnection"));
    auto* sendRecv = reinterpret_cast<SendRecvBrowserDataFn>(library->Find("SendRecvBrowserData"));
    auto* disconnect = reinterpret_cast<DisconnectFn>(library->Find("Disconnect"));
    if (start == nullptr || sendRecv == nullptr || disconnect == nullptr) {
        return std::nullopt;
    }
    // The function pointers work only while the library is loaded, so it moves into the same
    // struct.
    return WiretransLibrary{std::move(*library), start, sendRecv, disconnect};
}

}  // namespace qarn::transfer
