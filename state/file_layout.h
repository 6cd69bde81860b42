#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/settings.h"

namespace qarn::state {

// Names and places of the program's files, built once at start-up.
//
// Program folder: the folder of the running program. Data folder: a program
// installed below the install prefix keeps its data in the folder of the same
// relative name below $XDG_DATA_HOME; one run from anywhere else (a build
// tree, a portable folder) uses bare file names, that is the current folder;
// --data-dir names it outright. An empty data folder means bare names.
struct FileLayout {
    std::filesystem::path programFile;
    std::filesystem::path programFolder;
    std::filesystem::path dataFolder;

    std::filesystem::path spectrumFolder;   // "Data"
    std::filesystem::path gpsLog;           // "Data/GPSData.txt"
    std::filesystem::path libraryFolder;    // "Lib"
    std::filesystem::path identifySetup;    // "Identify.set"
    std::filesystem::path identifyLibrary;  // program folder, "libIsoscan2.so"
    std::filesystem::path dataPool;         // "R5.dat"
    std::filesystem::path categoryFile;     // "Category.dat"
    std::filesystem::path backupFolder;     // "Backup"
    std::filesystem::path settingsFile;     // "IniSetting.ini"
    std::filesystem::path browserLibrary;   // program folder, "libSentravixBrowserDll.so"
    std::filesystem::path gpsLibrary;       // program folder, "libSentravixGPS.so"
};

// Linux file names of the libraries the program and its libraries load.
inline constexpr const char* kIdentifyLibraryName = "libIsoscan2.so";
inline constexpr const char* kBrowserLibraryName = "libSentravixBrowserDll.so";
inline constexpr const char* kGpsLibraryName = "libSentravixGPS.so";
inline constexpr const char* kTransferLibraryName = "libWiretrans.so";
inline constexpr const char* kGnssLibraryName = "libGnsslink.so";

// The factory copies beside the program, seeded into the data folder.
inline constexpr const char* kFactoryFolderName = "data";

// The data folder for a program at `programFile`: `dataDirOverride` when
// given; else the program folder's path below `installPrefix` placed below
// `dataHome`; else empty (bare names). Paths are compared component by
// component after normalising, with symbolic links resolved where they exist.
std::filesystem::path ResolveDataFolder(
    const std::filesystem::path& programFile, const std::filesystem::path& installPrefix,
    const std::filesystem::path& dataHome,
    const std::optional<std::filesystem::path>& dataDirOverride);

// Every name of the table from the program's full path and the data folder.
FileLayout MakeFileLayout(const std::filesystem::path& programFile,
                          const std::filesystem::path& dataFolder);

// $XDG_DATA_HOME (default ~/.local/share).
std::filesystem::path DataHome();

// The layout of this run: the running program and the data folder that its
// place, the install prefix, $XDG_DATA_HOME and `dataDirOverride` give.
FileLayout RunningProgramLayout(const std::optional<std::filesystem::path>& dataDirOverride);

// "App path" (the program folder, ending in a separator) and "File name".
void StoreProgramPaths(const FileLayout& layout, Settings& settings);

struct SeedResult {
    std::vector<std::filesystem::path> seeded;  // files copied, relative names
    std::vector<std::string> errors;
};

// Copies every file of `factoryFolder` (with its sub-folders) that is missing
// from `dataFolder` (the current folder when empty); present files are never
// touched. Nothing happens when there is no factory folder or both are one.
SeedResult SeedFactoryFiles(const std::filesystem::path& factoryFolder,
                            const std::filesystem::path& dataFolder);

// Makes the data folder when one is named and missing (first run of an
// installed program, a new --data-dir), then seeds it from the program
// folder's factory copy.
SeedResult PrepareDataFolder(const FileLayout& layout);

}  // namespace qarn::state
