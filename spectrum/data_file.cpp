/*
 * Reads data files whole through POSIX descriptors. OpenWithAttempts opens the file, StatusOf
 * looks at the open descriptor rather than at the path, and ReadOpened takes the contents and
 * closes the descriptor on each way out, so a caller must not close it after handing it over.
 * SplitLines cuts a text into views, which stay valid only as long as the text they were cut from.
 */
#include "spectrum/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qarn::spectrum {

namespace {

void Say(std::string* error, const std::filesystem::path& path, const std::string& what) {
    if (error)
        *error = path.string() + ": " + what;
}

}  // namespace

bool MayPass(int error) {
    switch (error) {
        case EINTR:
        case EAGAIN:
        case EBUSY:
        case ETXTBSY:
        case EMFILE:
        case ENFILE:
        case ENOMEM:
            return true;
        default:
            return false;
    }
}

namespace {

// Opens with the attempts; -1 (with the reason) when it never opened.
int OpenWithAttempts(const std::filesystem::path& path, int flags, FileAttempts attempts,
                     const link::PauseFunction& pause, std::string* error) {
    for (int attempt = 1;; ++attempt) {
        // Not blocking: a FIFO under the file's name must not hang the reader.
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0)
            return fd;
        const int code = errno;
        // The last attempt is not followed by a pause: kSetupAttempts opens up to 5 times with 4
        // pauses between, 4000 ms in all.
        if (!MayPass(code) || attempt >= attempts.count) {
            Say(error, path, std::strerror(code));
            return -1;
        }
        if (pause)
            pause(attempts.pauseMs);
    }
}

// The regular file's whole contents; closes fd.
std::optional<std::string> ReadOpened(int fd, const struct stat& status,
                                      const std::filesystem::path& path, std::string* error) {
    // With O_NONBLOCK a FIFO may well open, so the type is checked before the first read.
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        Say(error, path, "not a regular file");
        return std::nullopt;
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Kept before close(), which may change errno.
            const int code = errno;
            ::close(fd);
            Say(error, path, std::strerror(code));
            return std::nullopt;
        }
        if (got == 0)
            break;
        // Checked before appending, so contents never grows past 16 MiB, even if the file grows
        // while it is read.
        if (contents.size() + static_cast<size_t>(got) > kMaxDataFileBytes) {
            ::close(fd);
            Say(error, path, "too large");
            return std::nullopt;
        }
        contents.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return contents;
}

struct stat StatusOf(int fd) {
    struct stat status {};
    // Mode 0 is no regular file, so a failed fstat() makes ReadOpened refuse the descriptor.
    if (::fstat(fd, &status) != 0)
        status.st_mode = 0;
    return status;
}

}  // namespace

std::optional<std::string> ReadDataFile(const std::filesystem::path& path, FileAttempts attempts,
                                        const link::PauseFunction& pause, std::string* error) {
    const int fd = OpenWithAttempts(path, O_RDONLY, attempts, pause, error);
    if (fd < 0)
        return std::nullopt;
    return ReadOpened(fd, StatusOf(fd), path, error);
}

std::optional<EditableFile> ReadFileToEdit(const std::filesystem::path& path, FileAttempts attempts,
                                           const link::PauseFunction& pause, std::string* error) {
    const int fd = OpenWithAttempts(path, O_RDWR, attempts, pause, error);
    if (fd < 0)
        return std::nullopt;
    const struct stat status = StatusOf(fd);
    // Root may open a file for writing whatever its mode, so a successful open does not prove the
    // permission; one of the three write bits is enough. Anything but a regular file passes on to
    // ReadOpened, which reports it.
    if (S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0) {
        ::close(fd);
        Say(error, path, "marked read-only");
        return std::nullopt;
    }
    std::optional<std::string> contents = ReadOpened(fd, status, path, error);
    if (!contents)
        return std::nullopt;
    return EditableFile{std::move(*contents), static_cast<unsigned>(status.st_mode & 07777)};
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF counts as one line end: "a\r\n\nb" gives "a", "" and "b". A line end at the very
        // end of the text adds no empty line.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

}  // namespace qarn::spectrum
