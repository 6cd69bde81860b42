/*
 * Appends time-stamped lines to the transfer log, opening the file anew each time, and gives up
 * silently on failure so that logging cannot change a result.
 */
#include "transfer/transfer_log.h"

#include "platform/folders/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace qarn::transfer {

std::filesystem::path TransferLogPath() {
    const std::filesystem::path folder = qarn::platform::StateFolder();
    // An empty path means that there is no state folder; TransferLog then writes nothing.
    return folder.empty() ? folder : folder / "wiretrans.log";
}

void TransferLog(const char* message) {
    const std::filesystem::path path = TransferLogPath();
    if (path.empty()) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char line[260];
    std::snprintf(line, sizeof line, "%02d.%02d.%04d\t%02d:%02d:%02d\t%s\n", utc.tm_mday,
                  utc.tm_mon + 1, utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec, message);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // O_CREAT makes the file but not its folder, so the first line on a new system creates the
    // folder and tries again.
    if (fd < 0 && errno == ENOENT) {
        std::error_code error;
        // True when a folder was created, so the mode of an existing one is left alone.
        if (std::filesystem::create_directories(path.parent_path(), error)) {
            ::chmod(path.parent_path().c_str(), 0700);  // the state folder is the user's own
        }
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        return;
    }
    // One write with O_APPEND puts the line at the end as a whole.
    const size_t length = std::char_traits<char>::length(line);
    [[maybe_unused]] const ssize_t written = ::write(fd, line, length);
    ::close(fd);
}

}  // namespace qarn::transfer
