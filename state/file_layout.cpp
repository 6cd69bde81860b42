/*
 * Works out where the program's files lie and fills the data folder with factory copies. The
 * running program's path and the install prefix give the data folder, from which the table of
 * paths is built; preparation then takes that table, creates the folder and copies in what is
 * missing. An empty data folder stands for the current folder throughout. Seeding gathers errors
 * file by file, so one bad file does not stop the rest.
 */
#include "state/file_layout.h"

#include "platform/folders/program_folders.h"
#include "platform/folders/user_folders.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/text/text8.h"
#include "state/atomic_file.h"

namespace qarn::state {

namespace fs = std::filesystem;

fs::path ResolveDataFolder(const fs::path& programFile, const fs::path& installPrefix,
                           const fs::path& dataHome,
                           const std::optional<fs::path>& dataDirOverride) {
    // Presence decides, not content: an override holding an empty path still wins and gives bare
    // names.
    if (dataDirOverride) {
        return *dataDirOverride;
    }
    return platform::MirrorBelowDataHome(programFile, installPrefix, dataHome);
}

FileLayout MakeFileLayout(const fs::path& programFile, const fs::path& dataFolder) {
    FileLayout f;
    f.programFile = programFile;
    f.programFolder = programFile.parent_path();
    f.dataFolder = dataFolder;
    // Joining onto an empty path adds no separator, so an empty data folder gives "Data", not
    // "/Data".
    f.spectrumFolder = dataFolder / "Data";
    f.gpsLog = f.spectrumFolder / "GPSData.txt";
    f.libraryFolder = dataFolder / "Lib";
    f.identifySetup = dataFolder / "Identify.set";
    f.identifyLibrary = f.programFolder / kIdentifyLibraryName;
    f.dataPool = dataFolder / "R5.dat";
    f.categoryFile = dataFolder / "Category.dat";
    f.backupFolder = dataFolder / "Backup";
    f.settingsFile = dataFolder / "IniSetting.ini";
    f.browserLibrary = f.programFolder / kBrowserLibraryName;
    f.gpsLibrary = f.programFolder / kGpsLibraryName;
    return f;
}

fs::path DataHome() {
    return platform::DataFolder();
}

FileLayout RunningProgramLayout(const std::optional<fs::path>& dataDirOverride) {
    const fs::path program = platform::RunningProgramFile();
    return MakeFileLayout(program, ResolveDataFolder(program, platform::InstallPrefix(), DataHome(),
                                                     dataDirOverride));
}

void StoreProgramPaths(const FileLayout& layout, Settings& settings) {
    std::string folder = layout.programFolder.string();
    // parent_path drops the trailing separator except at the root: "/opt/app/prog" gives
    // "/opt/app" and needs one, while "/prog" gives "/" and does not.
    if (!folder.ends_with('/')) {
        folder += '/';
    }
    settings.appPath = platform::FromText8(folder);
    settings.fileName = platform::FromText8(layout.programFile.string());
}

SeedResult SeedFactoryFiles(const fs::path& factoryFolder, const fs::path& dataFolder) {
    SeedResult result;
    const fs::path target = dataFolder.empty() ? fs::path(".") : dataFolder;
    std::error_code probe;
    // Compares the folders themselves, not their spelling, so two paths to one folder, such as
    // through a link, also end here.
    if (!fs::is_directory(factoryFolder, probe) || fs::equivalent(factoryFolder, target, probe)) {
        return result;
    }
    std::error_code ec;
    // The error-code forms keep a listing failure from throwing; it ends the walk and is reported
    // after the loop, with the files seeded so far kept in the result.
    for (fs::recursive_directory_iterator it(factoryFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) {
            continue;
        }
        const fs::path relative = it->path().lexically_relative(factoryFolder);
        const fs::path destination = target / relative;
        // The link is not followed, so even a dangling symbolic link counts as present and is not
        // replaced.
        if (fs::exists(fs::symlink_status(destination, entryError))) {
            continue;
        }
        // The error is not checked here: if the folder is still missing, the write below fails and
        // reports it.
        fs::create_directories(destination.parent_path(), entryError);
        std::ifstream in(it->path(), std::ios::binary);
        const std::string contents((std::istreambuf_iterator<char>(in)), {});
        std::string error;
        // A file that could not be opened has the fail bit without end-of-file, so it is reported
        // instead of being seeded as an empty file.
        if (!in.good() && !in.eof()) {
            result.errors.push_back("cannot read " + it->path().string());
        } else if (!WriteFileAtomically(destination, contents, 0644, &error)) {
            result.errors.push_back(error);
        } else {
            result.seeded.push_back(relative);
        }
    }
    if (ec) {
        result.errors.push_back("cannot list " + factoryFolder.string() + ": " + ec.message());
    }
    return result;
}

SeedResult PrepareDataFolder(const FileLayout& layout) {
    if (!layout.dataFolder.empty()) {
        std::error_code ec;
        fs::create_directories(layout.dataFolder, ec);
        // The return value of create_directories is also false for a folder that already exists,
        // so only the error code tells failure. Leaving here gives one error instead of one for
        // each factory file.
        if (ec) {
            SeedResult result;
            result.errors.push_back("cannot create " + layout.dataFolder.string() + ": " +
                                    ec.message());
            return result;
        }
    }
    return SeedFactoryFiles(layout.programFolder / kFactoryFolderName, layout.dataFolder);
}

}  // namespace qarn::state
