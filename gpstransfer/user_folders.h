#pragma once

#include <filesystem>

// The user's folders that the GPS transfer keeps its files in.

// The user's documents folder: QARN_DOCUMENTS_DIR when set (tests, portable use),
// else XDG_DOCUMENTS_DIR of user-dirs.dirs (what `xdg-user-dir DOCUMENTS` answers),
// else ~/Documents. Empty when there is no home folder.
std::filesystem::path DocumentsFolder();

// The per-user state folder ($XDG_STATE_HOME, else ~/.local/state), where the
// handheld kept its scratch files in the root folder. Empty without a home folder.
std::filesystem::path StateFolder();
