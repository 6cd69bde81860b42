#pragma once

// How the identification front-end reads its data files (the setup, the
// nuclide libraries, the category file, the data pool): a whole regular file
// at once, with the attempts of the handheld edition, whose files another
// program could hold for a moment. Here only a failure that may pass is tried
// again; a missing or forbidden file gives up at once, so that nothing waits
// seconds for a file that is not there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/pause.h"

namespace qarn::spectrum {

struct FileAttempts {
    int count = 1;
    int pauseMs = 0;
};

// The setup file and the data pool: 5 attempts, 1000 ms apart.
inline constexpr FileAttempts kSetupAttempts{5, 1000};
// The category file and the library text: 3 attempts, 100 ms apart.
inline constexpr FileAttempts kCategoryAttempts{3, 100};

// Files larger than this are no data file of ours.
inline constexpr size_t kMaxDataFileBytes = 16 << 20;

// Whether an open() that failed with `error` may succeed when tried again.
bool MayPass(int error);

// The whole file; nothing when it is missing, no regular file, too large or
// cannot be read (`error` says why).
std::optional<std::string> ReadDataFile(const std::filesystem::path& path, FileAttempts attempts,
                                        const link::PauseFunction& pause,
                                        std::string* error = nullptr);

// A file read whole to be rewritten: opened for reading and writing, and it
// must carry a write permission bit (even for root, a file marked read-only
// stays as it is).
struct EditableFile {
    std::string contents;
    unsigned mode = 0;  // its permission bits, for the new file
};
std::optional<EditableFile> ReadFileToEdit(const std::filesystem::path& path, FileAttempts attempts,
                                           const link::PauseFunction& pause,
                                           std::string* error = nullptr);

// The lines of a text; a line ends with LF, CR LF or a CR alone.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace qarn::spectrum
