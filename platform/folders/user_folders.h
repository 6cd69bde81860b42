#pragma once

#include <filesystem>

namespace qarn::platform {

// The user's own folders, after the XDG base directory rules: a variable counts
// only with an absolute path; without it the folder is the usual one under the
// home folder. Each is empty when there is no home folder at all.

// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path ConfigFolder();

// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path DataFolder();

// $XDG_STATE_HOME, else ~/.local/state: logs and the scratch files that the
// handheld kept in its root folder.
std::filesystem::path StateFolder();

// The user's documents folder: QARN_DOCUMENTS_DIR when set (tests, portable use),
// else XDG_DOCUMENTS_DIR of user-dirs.dirs (what `xdg-user-dir DOCUMENTS` answers),
// else ~/Documents.
std::filesystem::path DocumentsFolder();

}  // namespace qarn::platform
