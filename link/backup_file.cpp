/*
 * Loads a regular file into memory in one piece or returns nothing. The size from fstat fixes the
 * buffer, and a loop fills it because read may deliver less than asked.
 */
#include "link/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/link_log.h"
#include "platform/files/regular_file.h"

namespace qarn::link {

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  size_t maxSize) {
    platform::OpenProblem problem = platform::OpenProblem::kNone;
    const int fd = platform::OpenRegularFileForReading(path, &problem);
    if (fd < 0) {
        if (problem == platform::OpenProblem::kNotRegular) {
            qCWarning(lcLink, "%s is not a regular file: taken as missing", path.c_str());
        }
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::vector<uint8_t>> result;
    // The limit is checked before the buffer is allocated. An empty file passes and gives an empty
    // vector, not nullopt.
    if (::fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) <= maxSize) {
        std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            // A signal interrupted the call before any byte arrived; ask again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        // Falls short after a read error or when the file shrank since fstat; partial contents are
        // dropped.
        if (done == bytes.size()) {
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

}  // namespace qarn::link
