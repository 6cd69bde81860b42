#include "state/file_layout.h"

#include "platform/folders/user_folders.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/text/text8.h"
#include "state/atomic_file.h"

namespace qarn::state {

namespace fs = std::filesystem;

namespace {

// The path with links resolved as far as it exists, normalised.
fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) {
        resolved = fs::absolute(path, ec);
    }
    return resolved.lexically_normal();
}

// The part of `path` below `prefix`, or nothing when it is not below it.
std::optional<fs::path> Below(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q) {
        if (q->empty()) {
            continue;  // the trailing separator of "/usr/local/"
        }
        if (p == path.end() || *p != *q) {
            return std::nullopt;
        }
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        rest /= *p;
    }
    return rest;
}

}  // namespace

fs::path ResolveDataFolder(const fs::path& programFile, const fs::path& installPrefix,
                           const fs::path& dataHome,
                           const std::optional<fs::path>& dataDirOverride) {
    if (dataDirOverride) {
        return *dataDirOverride;
    }
    if (installPrefix.empty() || dataHome.empty()) {
        return {};
    }
    const std::optional<fs::path> relative =
        Below(Resolved(programFile).parent_path(), Resolved(installPrefix));
    if (!relative) {
        return {};
    }
    fs::path folder = (relative->empty() ? dataHome : dataHome / *relative).lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) {
        folder = folder.parent_path();  // no trailing separator
    }
    return folder;
}

FileLayout MakeFileLayout(const fs::path& programFile, const fs::path& dataFolder) {
    FileLayout f;
    f.programFile = programFile;
    f.programFolder = programFile.parent_path();
    f.dataFolder = dataFolder;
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

fs::path RunningProgramFile() {
    std::error_code ec;
    fs::path file = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : file;
}

fs::path InstallPrefix() {
    return QARN_INSTALL_PREFIX;
}

fs::path DataHome() {
    return platform::DataFolder();
}

FileLayout RunningProgramLayout(const std::optional<fs::path>& dataDirOverride) {
    const fs::path program = RunningProgramFile();
    return MakeFileLayout(program,
                          ResolveDataFolder(program, InstallPrefix(), DataHome(), dataDirOverride));
}

void StoreProgramPaths(const FileLayout& layout, Settings& settings) {
    std::string folder = layout.programFolder.string();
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
    if (!fs::is_directory(factoryFolder, probe) || fs::equivalent(factoryFolder, target, probe)) {
        return result;
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(factoryFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) {
            continue;
        }
        const fs::path relative = it->path().lexically_relative(factoryFolder);
        const fs::path destination = target / relative;
        if (fs::exists(fs::symlink_status(destination, entryError))) {
            continue;
        }
        fs::create_directories(destination.parent_path(), entryError);
        std::ifstream in(it->path(), std::ios::binary);
        const std::string contents((std::istreambuf_iterator<char>(in)), {});
        std::string error;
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
