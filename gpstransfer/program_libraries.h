#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "gnss/gnsslink.h"
#include "transfer/wiretrans.h"

// The two libraries the GPS transfer works through, loaded from the running
// program's folder (RTLD_NOW | RTLD_LOCAL) and their functions looked up by name.

// The folder of the running program (/proc/self/exe), where its libraries live.
std::filesystem::path ProgramFolder();

// A loaded library; unloaded when destroyed.
class LoadedLibrary {
  public:
    // Nothing when the file is missing (errno ENOENT) or does not load.
    static std::optional<LoadedLibrary> Load(const std::filesystem::path& file);
    LoadedLibrary(LoadedLibrary&& other) noexcept;
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary();

    void* Find(const char* name) const;

  private:
    explicit LoadedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

struct WiretransLibrary {
    LoadedLibrary library;
    StartConnectionFn startConnection;
    SendRecvBrowserDataFn sendRecvBrowserData;
    DisconnectFn disconnect;
};

struct GnsslinkLibrary {
    LoadedLibrary library;
    decltype(&InitGnsslink) initGnsslink;
    decltype(&GetGPSData) getGpsData;
    decltype(&CloseGnsslink) closeGnsslink;
};

// Nothing when the file is missing or lacks one of the functions.
std::optional<WiretransLibrary> LoadWiretrans(const std::filesystem::path& folder);
std::optional<GnsslinkLibrary> LoadGnsslink(const std::filesystem::path& folder);
