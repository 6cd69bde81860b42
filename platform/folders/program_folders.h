#pragma once

#include <filesystem>

// Where the running program lies, and the folder that mirrors it on the data
// side: a program installed below the install prefix keeps its data in the
// folder of the same relative name below $XDG_DATA_HOME, as the handheld
// mirrored "Program Files" on its storage card.

namespace qarn::platform {

// The running program (/proc/self/exe); empty when it cannot be read.
std::filesystem::path RunningProgramFile();
// Its folder, where the program's libraries lie beside it.
std::filesystem::path ProgramFolder();
// The prefix the program was built to be installed under.
std::filesystem::path InstallPrefix();

// The folder of `programFile` with its path below `installPrefix` placed below
// `dataHome`; empty when the program is not below the prefix or either is
// empty. Paths are compared component by component after normalising, with
// symbolic links resolved where they exist.
std::filesystem::path MirrorBelowDataHome(const std::filesystem::path& programFile,
                                          const std::filesystem::path& installPrefix,
                                          const std::filesystem::path& dataHome);

}  // namespace qarn::platform
