#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qarn::link {

// The whole file, or nothing when it cannot be opened, is no regular file (a
// FIFO is not waited on; logged in qarn.link), is larger than `maxSize`, or
// cannot be read in full.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  size_t maxSize);

}  // namespace qarn::link
