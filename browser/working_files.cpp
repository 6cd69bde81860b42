/*
 * Settles on one working folder and derives the other paths from it, except the attachment, which
 * is placed in the root folder. EmptyCacheFolder then prepares the folder in which Reply names its
 * files.
 */
#include "browser/working_files.h"

#include <system_error>

#include "platform/folders/program_folders.h"

namespace qarn::browser {

namespace fs = std::filesystem;

fs::path WorkingFiles::Reply(int n) const {
    return cache / ("Data" + std::to_string(n) + ".xml");
}

WorkingFiles MakeWorkingFiles(const fs::path& programFile, const fs::path& installPrefix,
                              const fs::path& dataHome, const fs::path& rootFolder) {
    WorkingFiles files;
    files.folder = platform::MirrorBelowDataHome(programFile, installPrefix, dataHome);
    // An empty path means that the program has no mirrored folder.
    if (files.folder.empty()) {
        files.folder = rootFolder;
    }
    files.heap = files.folder / "MyHeap.dat";
    files.cache = files.folder / "Cache";
    files.request = files.folder / "SendData.xml";
    files.requestTemp = files.folder / "SendData.tmp";
    files.attachment = rootFolder / "file.tmp";
    return files;
}

bool EmptyCacheFolder(const WorkingFiles& files) {
    std::error_code error;
    fs::create_directories(files.cache, error);
    // The result of making the folder is not used, because create_directories also returns false
    // for one that already exists. What counts is whether a folder is there now.
    if (!fs::is_directory(files.cache, error)) {
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(files.cache, error)) {
        // is_regular_file follows links, so links to folders and broken links need the second
        // test. Removing a link leaves its target alone, and subfolders stay.
        if (entry.is_regular_file(error) || entry.is_symlink(error)) {
            fs::remove(entry.path(), error);
        }
    }
    return true;
}

}  // namespace qarn::browser
