#pragma once

// A shared library loaded by path (RTLD_NOW | RTLD_LOCAL), its functions looked
// up by name, unloaded when the last owner lets it go.

#include <filesystem>
#include <optional>

namespace qarn::platform {

class LoadedLibrary {
  public:
    // Nothing when the file is missing (errno ENOENT) or does not load.
    static std::optional<LoadedLibrary> Load(const std::filesystem::path& file);
    // The library when the process has it loaded already (another library
    // loaded it); nothing is loaded here.
    static std::optional<LoadedLibrary> Resident(const std::filesystem::path& file);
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

}  // namespace qarn::platform
