/*
 * Opens a file in one or two passes of several tries, with the longer wait between passes only
 * when the file's folder does not exist. The calling thread sleeps throughout, and `result` is
 * written only on failure.
 */
#include "transfer/file_retry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qarn::transfer {

namespace {

constexpr int kTriesPerPass = 3;
constexpr std::chrono::milliseconds kTryPause{100};
constexpr std::chrono::milliseconds kFolderWait{5000};

bool FolderExists(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int TryOpen(const std::string& path, int flags) {
    for (int attempt = 0; attempt < kTriesPerPass; ++attempt) {
        // Pauses between tries but not after the last, so a failed pass sleeps 200 ms.
        if (attempt > 0) {
            std::this_thread::sleep_for(kTryPause);
        }
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd >= 0) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // "/a/b.xml" gives "/a"; for "/b.xml" the cut would leave an empty string, which stands for no
    // folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

int OpenWithRetries(const std::string& path, int flags, int& result) {
    int fd = TryOpen(path, flags);
    if (fd >= 0) {
        return fd;
    }
    const std::string folder = FolderOf(path);
    if (folder.empty() || FolderExists(folder)) {
        result = -4;
        return -1;
    }
    std::this_thread::sleep_for(kFolderWait);
    fd = TryOpen(path, flags);
    if (fd < 0) {
        result = -3;
    }
    return fd;
}

}  // namespace qarn::transfer
