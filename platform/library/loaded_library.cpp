/*
 * Wraps a dlopen handle in a move-only owner, so that each successful open is matched by one
 * dlclose. A moved-from object holds null, which the destructor and the symbol lookup both accept.
 */
#include "platform/library/loaded_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace qarn::platform {

std::optional<LoadedLibrary> LoadedLibrary::Load(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload does not throw. A directory is refused like a missing file, also
    // with ENOENT.
    if (!std::filesystem::is_regular_file(file, error)) {
        errno = ENOENT;
        return std::nullopt;
    }
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::nullopt;
    }
    return LoadedLibrary(handle);
}

std::optional<LoadedLibrary> LoadedLibrary::Resident(const std::filesystem::path& file) {
    // RTLD_NOLOAD still raises the library's reference count on success, so the destructor's
    // dlclose is due here too.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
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

}  // namespace qarn::platform
