#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qarn::browser {

// Base64 of RFC 4648 (standard alphabet, "=" padding), one line without breaks.
std::string Base64Encode(std::string_view bytes);

// Reads the whole source file (the caller shows the wait cursor) and writes
// its Base64 text, without line breaks or a terminating zero, to the target,
// replacing it. Any failure (open, size, memory, read, write) fails the step.
bool EncodeFileBase64(const std::filesystem::path& source, const std::filesystem::path& target);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

}  // namespace qarn::browser
