/*
 * Writes a file by way of a uniquely named sibling: old leftovers are swept first, then the
 * sibling is created, filled, synced, closed and renamed over the target. It lies in the target's
 * own folder because rename cannot cross filesystems. No state is kept between calls; an
 * interrupted write is known later only by its file name, so the same two constants shape the name
 * and the test that recognises it.
 */
#include "state/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qarn::state {

namespace {

// Returns false so that callers can report and leave in one statement. The error number is a
// parameter because cleanup calls may change errno first.
bool Fail(std::string* error, const std::string& what, const std::filesystem::path& path,
          int code) {
    if (error != nullptr) {
        *error = what + " " + path.string() + ": " + std::strerror(code);
    }
    return false;
}

bool WriteAll(int fd, std::string_view contents) {
    const char* data = contents.data();
    size_t left = contents.size();
    // A write may take fewer bytes than asked: of 10 bytes, 4 written leaves 6 for the next turn.
    // Empty contents skip the loop and succeed.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kRandomLength = 6;  // the XXXXXX of mkostemps

bool IsRandomPart(std::string_view text) {
    return text.size() == kRandomLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// "<name>.XXXXXX.tmp", the naming of this writer.
bool IsTemporaryName(std::string_view name) {
    // The tail is 1 + 6 + 4 = 11 characters. "a.Qw3Er4.tmp" has 12, so its dot is at index 1 and
    // the random part starts at 2. The size test comes first to keep the subtractions from
    // wrapping.
    constexpr size_t kTail = 1 + kRandomLength + kTemporarySuffix.size();
    return name.size() > kTail && name.ends_with(kTemporarySuffix) &&
           name[name.size() - kTail] == '.' &&
           IsRandomPart(name.substr(name.size() - kTail + 1, kRandomLength));
}

// "<target>.tmp" and "<target>.XXXXXX", what older versions left for `target`.
bool IsOldTemporaryOf(std::string_view name, std::string_view target) {
    if (!name.starts_with(target) || name.size() <= target.size() + 1 ||
        name[target.size()] != '.') {
        return false;
    }
    const std::string_view rest = name.substr(target.size() + 1);
    return rest == kTemporarySuffix.substr(1) || IsRandomPart(rest);
}

void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& target) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code entryError;
        // The link itself is examined, so a symbolic link with a matching name is kept.
        if (!(IsTemporaryName(name) || IsOldTemporaryOf(name, target)) ||
            !fs::is_regular_file(entry.symlink_status(entryError))) {
            continue;
        }
        const auto written = fs::last_write_time(entry.path(), entryError);
        // A failed time query returns the minimum time, which must not be taken for great age.
        if (!entryError && now - written > kStaleTemporaryAge) {
            fs::remove(entry.path(), entryError);
        }
    }
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode,
                         std::string* error) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    RemoveStaleTemporaries(folder, path.filename().string());
    std::string temporary =
        path.string() + "." + std::string(kRandomLength, 'X') + std::string(kTemporarySuffix);
    // The suffix length tells mkostemps where the X's end; it overwrites them in place, so
    // `temporary` then holds the real name.
    const int fd =
        ::mkostemps(temporary.data(), static_cast<int>(kTemporarySuffix.size()), O_CLOEXEC);
    if (fd < 0) {
        return Fail(error, "cannot create a file beside", path, errno);
    }
    // fchmod sets the exact mode, which the umask would otherwise narrow. The sync must precede
    // the rename, or a crash could leave the new name on incomplete data.
    if (::fchmod(fd, mode) != 0 || !WriteAll(fd, contents) || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return Fail(error, "cannot write", temporary, code);
    }
    // Some filesystems report a delayed write error only at close, so this is checked while the
    // old file is still in place.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return Fail(error, "cannot write", temporary, code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return Fail(error, "cannot replace", path, code);
    }
    // The rename itself must reach the disk too.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place here, so trouble syncing the folder does not turn the
    // result into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace qarn::state
