/*
 * Loads the receiver library and returns it together with its looked-up functions, so that the
 * pointers travel with the library they point into.
 */
#include "gpstransfer/program_libraries.h"

#include <utility>

namespace qarn::gpstransfer {

std::optional<GnsslinkLibrary> LoadGnsslink(const std::filesystem::path& folder) {
    auto library = qarn::platform::LoadedLibrary::Load(folder / "libGnsslink.so");
    if (!library) {
        return std::nullopt;
    }
    auto* init = reinterpret_cast<decltype(&InitGnsslink)>(library->Find("InitGnsslink"));
    auto* get = reinterpret_cast<decltype(&GetGPSData)>(library->Find("GetGPSData"));
    auto* close = reinterpret_cast<decltype(&CloseGnsslink)>(library->Find("CloseGnsslink"));
    // A partly filled result is never returned, so callers need not check the single pointers.
    if (init == nullptr || get == nullptr || close == nullptr) {
        return std::nullopt;
    }
    return GnsslinkLibrary{std::move(*library), init, get, close};
}

}  // namespace qarn::gpstransfer
