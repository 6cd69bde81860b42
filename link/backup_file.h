#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace qarn::link {

// Replaces `path` with `bytes` so that a reader sees either the old file or the
// whole new one: a temporary file in the same folder is written, flushed to
// disk and renamed over the old one. A failure leaves the old file untouched.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The whole file, or nothing when it cannot be opened, is larger than
// `maxSize`, or cannot be read in full.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  size_t maxSize);

}  // namespace qarn::link
