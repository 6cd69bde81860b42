#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qarn::state {

// Replaces the file at `path` with `contents` so that a crash or a full disk
// at any moment leaves either the old file or the new one whole: the data goes
// to "<name>.tmp" in the same folder, is synced, and is renamed over the old
// file. `mode` applies to a newly created file. On failure the old file is
// untouched and `error` says what went wrong.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode,
                         std::string* error);

}  // namespace qarn::state
