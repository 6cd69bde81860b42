#include "gpstransfer/program_libraries.h"

#include <dlfcn.h>

#include <cerrno>
#include <utility>

namespace fs = std::filesystem;

fs::path ProgramFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

std::optional<LoadedLibrary> LoadedLibrary::Load(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
        errno = ENOENT;
        return std::nullopt;
    }
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::nullopt;
    }
    return LoadedLibrary(handle);
}

LoadedLibrary::LoadedLibrary(LoadedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

void* LoadedLibrary::Find(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

std::optional<WiretransLibrary> LoadWiretrans(const fs::path& folder) {
    auto library = LoadedLibrary::Load(folder / "libWiretrans.so");
    if (!library) {
        return std::nullopt;
    }
    auto* start = reinterpret_cast<StartConnectionFn>(library->Find("StartConnection"));
    auto* sendRecv = reinterpret_cast<SendRecvBrowserDataFn>(library->Find("SendRecvBrowserData"));
    auto* disconnect = reinterpret_cast<DisconnectFn>(library->Find("Disconnect"));
    if (start == nullptr || sendRecv == nullptr || disconnect == nullptr) {
        return std::nullopt;
    }
    return WiretransLibrary{std::move(*library), start, sendRecv, disconnect};
}

std::optional<GnsslinkLibrary> LoadGnsslink(const fs::path& folder) {
    auto library = LoadedLibrary::Load(folder / "libGnsslink.so");
    if (!library) {
        return std::nullopt;
    }
    auto* init = reinterpret_cast<decltype(&InitGnsslink)>(library->Find("InitGnsslink"));
    auto* get = reinterpret_cast<decltype(&GetGPSData)>(library->Find("GetGPSData"));
    auto* close = reinterpret_cast<decltype(&CloseGnsslink)>(library->Find("CloseGnsslink"));
    if (init == nullptr || get == nullptr || close == nullptr) {
        return std::nullopt;
    }
    return GnsslinkLibrary{std::move(*library), init, get, close};
}
