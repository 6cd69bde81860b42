#include "platform/registry/registry.h"

#include "platform/files/regular_file.h"
#include "platform/folders/user_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace qarn::platform {

namespace fs = std::filesystem;

namespace {

constexpr char kStoreFolder[] = "QarnIdentify";
constexpr char kStoreName[] = "registry";
// Beside the store: the lock that serialises writers, the file being written, and the
// rescued copy of a damaged store.
constexpr char kLockSuffix[] = ".lock";
constexpr char kNewSuffix[] = ".new";
constexpr char kDamagedSuffix[] = ".damaged";

fs::path Beside(const fs::path& store, const char* suffix) {
    fs::path file = store;
    file += suffix;
    return file;
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Threads of this copy of the library. Each library that links the store has its own
// copy of this mutex; the flock below is what serialises them, and other processes,
// since every writer opens the lock file afresh and so holds its own lock.
std::mutex& StoreMutex() {
    static std::mutex mutex;
    return mutex;
}

// The whole store file; an absent file is an empty store. Nothing when it exists but
// cannot be read.
std::optional<std::string> ReadStore(const fs::path& store) {
    OpenProblem problem = OpenProblem::kNone;
    FileDescriptor file(OpenRegularFileForReading(store, &problem));
    if (file.Get() < 0) {
        // Something other than a file under the store's name counts as a store that
        // cannot be read: it is neither waited on nor replaced.
        return problem == OpenProblem::kCannotOpen && errno == ENOENT
                   ? std::optional<std::string>(std::string())
                   : std::nullopt;
    }
    std::string text;
    char chunk[8192];
    for (;;) {
        ssize_t got = read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Writes `text` to `file` and makes it durable; the file exists complete or not at all
// only with the rename that follows.
bool WriteDurably(const fs::path& file, std::string_view text) {
    FileDescriptor out(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    return out.Get() >= 0 && WriteAll(out.Get(), text) && fsync(out.Get()) == 0;
}

bool ReplaceAtomically(const fs::path& store, std::string_view text) {
    fs::path next = Beside(store, kNewSuffix);
    if (!WriteDurably(next, text) || rename(next.c_str(), store.c_str()) != 0) {
        unlink(next.c_str());
        return false;
    }
    // The rename itself must survive a power cut too.
    FileDescriptor folder(open(store.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) {
        fsync(folder.Get());
    }
    return true;
}

// Runs `change` on the keys as they are on disk and writes the result back, all under
// the store's locks. Gives the keys as written, or nothing when the store could not be
// read or written.
template <typename Change>
std::optional<RegistryKeys> UpdateStore(const fs::path& store, Change change) {
    std::lock_guard threads(StoreMutex());
    std::error_code error;
    fs::create_directories(store.parent_path(), error);
    if (error) {
        return std::nullopt;
    }
    // Only this user reads the folder: it may hold protected passwords.
    chmod(store.parent_path().c_str(), 0700);
    FileDescriptor lock(
        open(Beside(store, kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.Get() < 0) {
        return std::nullopt;
    }
    while (flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    auto text = ReadStore(store);
    if (!text) {
        return std::nullopt;  // never replace what could not be read
    }
    RegistryText parsed = ParseRegistryText(*text);
    if (parsed.damagedLines > 0) {
        // What no longer reads is dropped by the rewrite; keep it for whoever wants it.
        if (!WriteDurably(Beside(store, kDamagedSuffix), *text)) {
            return std::nullopt;
        }
    }
    change(parsed.keys);
    if (!ReplaceAtomically(store, FormatRegistryText(parsed.keys))) {
        return std::nullopt;
    }
    return parsed.keys;
}

}  // namespace

fs::path RegistryStoreFile() {
    return ConfigFolder() / kStoreFolder / kStoreName;
}

std::optional<RegistryKey> RegistryKey::Open(std::u16string_view path) {
    fs::path store = RegistryStoreFile();
    auto text = ReadStore(store);  // the file is only ever replaced whole: no lock needed
    if (!text) {
        return std::nullopt;
    }
    RegistryText parsed = ParseRegistryText(*text);
    auto key = parsed.keys.find(std::u16string(path));
    if (key == parsed.keys.end()) {
        return std::nullopt;
    }
    return RegistryKey(std::move(store), key->first, std::move(key->second));
}

std::optional<RegistryKey> RegistryKey::Create(std::u16string_view path) {
    if (!IsValidRegistryPath(path)) {
        return std::nullopt;
    }
    fs::path store = RegistryStoreFile();
    std::u16string keyPath(path);
    auto keys = UpdateStore(store, [&](RegistryKeys& keys) { keys[keyPath]; });
    if (!keys) {
        return std::nullopt;
    }
    return RegistryKey(std::move(store), keyPath, (*keys)[keyPath]);
}

std::optional<uint32_t> RegistryKey::ReadUInt32(std::u16string_view name) const {
    auto value = values_.find(std::u16string(name));
    if (value == values_.end() || !std::holds_alternative<uint32_t>(value->second)) {
        return std::nullopt;
    }
    return std::get<uint32_t>(value->second);
}

std::optional<std::u16string> RegistryKey::ReadString(std::u16string_view name) const {
    auto value = values_.find(std::u16string(name));
    if (value == values_.end() || !std::holds_alternative<std::u16string>(value->second)) {
        return std::nullopt;
    }
    return std::get<std::u16string>(value->second);
}

bool RegistryKey::Write(const RegistryValues& values) {
    auto keys = UpdateStore(store_, [&](RegistryKeys& keys) {
        RegistryValues& stored = keys[path_];
        for (const auto& [name, value] : values) {
            stored[name] = value;
        }
    });
    if (!keys) {
        return false;
    }
    values_ = (*keys)[path_];
    return true;
}

}  // namespace qarn::platform
