#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qarn::browser {

// The largest file the browser attaches: its Base64 text, with the request
// around it, stays below the largest message the transfer carries.
constexpr uint64_t kMaxAttachmentBytes = 12u * 1024u * 1024u;

// Base64 of RFC 4648 (standard alphabet, "=" padding), one line without breaks.
std::string Base64Encode(std::string_view bytes);

// Reads the whole source file (the caller shows the wait cursor) and writes
// its Base64 text, without line breaks or a terminating zero, to the target,
// replacing it. Any failure (open, size, memory, read, write) fails the step.
bool EncodeFileBase64(const std::filesystem::path& source, const std::filesystem::path& target);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

}  // namespace qarn::browser
