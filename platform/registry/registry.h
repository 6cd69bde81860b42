#pragma once

// The per-user registry: keys of named values, 32-bit numbers or UTF-16 strings, kept
// in one store file, "$XDG_CONFIG_HOME/QarnIdentify/registry" (~/.config when the
// variable is unset). Key paths are those of the handheld's registry, such as
// "SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser".
//
// A key is read from the file when it is opened; each Write merges its values into the
// file as it is on disk at that moment and replaces the file atomically, so that
// writers in other threads, libraries and processes lose nothing of each other's, and
// a crash leaves the old file or the new one. A damaged file loads what still reads; a
// copy of it is kept beside the store as "registry.damaged" before it is rewritten.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry_file.h"

namespace qarn::platform {

class RegistryKey {
  public:
    // An existing key; nothing when it does not exist or the store cannot be read.
    static std::optional<RegistryKey> Open(std::u16string_view path);
    // The key, made empty when it does not exist; nothing when the store cannot be
    // written or the path cannot be stored.
    static std::optional<RegistryKey> Create(std::u16string_view path);

    const std::u16string& Path() const { return path_; }
    // The values as they were when the key was opened or last written through this handle.
    const RegistryValues& Values() const { return values_; }
    // Nothing when the value is missing or of the other type.
    std::optional<uint32_t> ReadUInt32(std::u16string_view name) const;
    std::optional<std::u16string> ReadString(std::u16string_view name) const;

    // Stores the values in one atomic write; the key's other values stay. False when the
    // store cannot be written (nothing has changed then).
    bool Write(const RegistryValues& values);

  private:
    RegistryKey(std::filesystem::path store, std::u16string path, RegistryValues values)
        : store_(std::move(store)), path_(std::move(path)), values_(std::move(values)) {}

    std::filesystem::path store_;
    std::u16string path_;
    RegistryValues values_;
};

// Where the store file of this user lives.
std::filesystem::path RegistryStoreFile();

}  // namespace qarn::platform
