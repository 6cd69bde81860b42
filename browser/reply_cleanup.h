#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qarn::browser {

// The clean-up run over every reply file before it is read: each line of at
// most 18 characters is removed together with the CR LF before and after it,
// joining its neighbours, and a first line of at most 20 characters goes with
// its own CR LF. So the chunk-size lines of a chunked body vanish and the
// pieces of the body join. The text ends at its first zero byte.
std::string CleanReplyText(std::string_view text);

// Rewrites the file in place; false when it cannot be read or written.
bool CleanReplyFile(const std::filesystem::path& path);

}  // namespace qarn::browser
