#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace qarn::state {

// Replaces the file at `path` with `contents` so that a crash or a full disk
// at any moment leaves either the old file or the new one whole: the data goes
// to a temporary file of its own in the same folder, "<name>.XXXXXX.tmp", is
// synced, and is renamed over the old file. `mode` applies to a newly created
// file. On failure the old file is untouched and `error` says what went wrong.
//
// A kill during a write leaves its temporary file behind: before each write,
// the temporary files of that folder older than an hour are removed (those of
// this naming, and the "<name>.tmp" and "<name>.XXXXXX" of `path` that older
// versions used).
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode,
                         std::string* error);

// How old a temporary file must be to count as what a kill left.
inline constexpr auto kStaleTemporaryAge = std::chrono::hours(1);

}  // namespace qarn::state
