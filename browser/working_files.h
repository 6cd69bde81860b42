#pragma once

#include <filesystem>

// The browser's files. The working folder mirrors the program's folder below
// the data home when the program is installed below its prefix (the handheld
// mirrored "Program Files" on its storage card); otherwise it is the root
// folder, the per-user state folder that holds the handheld's root files.

namespace qarn::browser {

struct WorkingFiles {
    std::filesystem::path folder;
    std::filesystem::path heap;         // "MyHeap.dat"
    std::filesystem::path cache;        // "Cache/", the replies of the current login
    std::filesystem::path request;      // "SendData.xml"
    std::filesystem::path requestTemp;  // "SendData.tmp"
    std::filesystem::path attachment;   // "file.tmp" in the root folder

    // Reply number n of the current login: "Data<n>.xml" in the cache folder.
    std::filesystem::path Reply(int n) const;
};

WorkingFiles MakeWorkingFiles(const std::filesystem::path& programFile,
                              const std::filesystem::path& installPrefix,
                              const std::filesystem::path& dataHome,
                              const std::filesystem::path& rootFolder);

// Makes the cache folder and deletes every file in it; false when it cannot be made.
bool EmptyCacheFolder(const WorkingFiles& files);

}  // namespace qarn::browser
