#pragma once

#include <string>

namespace qarn::transfer {

// Opening a request or response file as the transfer does: three tries 100 ms
// apart; when all fail and the file's folder is missing (a storage card that
// is still coming up), a 5 s wait and a second pass of three tries.
// Gives the descriptor, or -1 with `result` set: -4 when the folder exists (or
// the path names none), -3 when it was still missing after the wait.
int OpenWithRetries(const std::string& path, int flags, int& result);

// Everything before the last '/'; "/" for a file in the root folder, empty
// when the path names no folder.
std::string FolderOf(const std::string& path);

}  // namespace qarn::transfer
