#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qarn::platform {

int OpenRegularFileForReading(const std::filesystem::path& path, OpenProblem* problem) {
    auto fail = [&](OpenProblem why) {
        if (problem != nullptr) {
            *problem = why;
        }
        return -1;
    };
    // O_NONBLOCK lets a FIFO open at once; it means nothing for a regular file and is
    // taken off again below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) {
        // A socket cannot be opened at all; it is no file of ours either.
        const int error = errno;
        const bool other = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        errno = error;
        return fail(other ? OpenProblem::kNotRegular : OpenProblem::kCannotOpen);
    }
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return fail(OpenProblem::kCannotOpen);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(OpenProblem::kNotRegular);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return fail(OpenProblem::kCannotOpen);
    }
    if (problem != nullptr) {
        *problem = OpenProblem::kNone;
    }
    return fd;
}

}  // namespace qarn::platform
