#pragma once

#include <filesystem>

namespace qarn::platform {

// Opening a file of the program's own (settings, backups, keys, stores) for
// reading. Only a regular file under the name is opened: a FIFO would make
// open() wait for a writer that never comes, and a device, a socket or a
// folder holds no file of ours.

enum class OpenProblem {
    kNone,
    kCannotOpen,  // missing, or not to be opened; errno tells
    kNotRegular,  // something other than a regular file stands under the name
};

// The descriptor (close-on-exec, blocking reads), or -1 with `problem` set.
int OpenRegularFileForReading(const std::filesystem::path& path, OpenProblem* problem = nullptr);

}  // namespace qarn::platform
