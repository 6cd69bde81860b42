#include "spectrum/spectrum_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text/text8.h"
#include "state/atomic_file.h"

namespace qarn::spectrum {

namespace fs = std::filesystem;

namespace {

constexpr int kWriteAttempts = 3;
constexpr int kWritePauseMs = 100;
constexpr int kOpenAttempts = 5;
constexpr int kOpenPauseMs = 1000;
constexpr size_t kLongestFileName = 255;  // bytes, as the file systems keep them
// Far beyond any spectrum of the buffer; a larger file is no spectrum file.
constexpr off_t kLargestSpectrumFile = 4 << 20;

// "*.spe" in any case, as the handheld's file system matched it.
bool HasSpectrumExtension(std::u16string_view name) {
    if (name.size() <= kSpectrumExtension.size()) {
        return false;
    }
    const std::u16string_view tail = name.substr(name.size() - kSpectrumExtension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        const char16_t c = tail[i] >= u'A' && tail[i] <= u'Z' ? tail[i] - u'A' + u'a' : tail[i];
        if (c != kSpectrumExtension[i]) {
            return false;
        }
    }
    return true;
}

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The whole of a regular file, read in one go; empty with the reason when it
// cannot be opened, is no regular file, or comes short.
std::optional<std::string> ReadWholeFile(const fs::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(fd, &status) != 0) {
        error = "cannot read " + path.string() + ": " + std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        error = path.string() + " is not a file";
    } else if (status.st_size > kLargestSpectrumFile) {
        error = path.string() + " is too large for a spectrum file";
    } else {
        std::string contents(static_cast<size_t>(status.st_size), '\0');
        size_t got = 0;
        while (got < contents.size()) {
            const ssize_t n = ::read(fd, contents.data() + got, contents.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (got == contents.size()) {
            text = std::move(contents);
        } else {
            error = path.string() + " came short: " + std::to_string(got) + " of " +
                    std::to_string(contents.size()) + " bytes read";
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

fs::path FileInFolder(const fs::path& folder, std::u16string_view fileName) {
    return folder / fs::path(platform::ToText8(fileName));
}

bool IsUsableSpectrumName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    for (char16_t c : name) {
        if (c == u'/' || c == u'\\' || IsControl(c)) {
            return false;
        }
    }
    std::u16string file(name);
    file += kSpectrumExtension;
    return platform::ToText8(file).size() <= kLongestFileName;
}

std::string ReadSetupText(const fs::path& setupFile, const link::PauseFunction& pause) {
    std::string error;
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        if (auto text = ReadWholeFile(setupFile, error)) {
            return *text;
        }
        if (attempt < kOpenAttempts) {
            pause(kOpenPauseMs);
        }
    }
    return {};
}

bool WriteFileInFolder(const fs::path& folder, std::u16string_view fileName, std::string_view text,
                       std::string* error, const link::PauseFunction& pause) {
    std::error_code made;
    fs::create_directories(folder, made);
    const fs::path path = FileInFolder(folder, fileName);
    std::string reason;
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        if (state::WriteFileAtomically(path, text, 0644, &reason)) {
            return true;
        }
        if (attempt < kWriteAttempts) {
            pause(kWritePauseMs);
        }
    }
    if (error) {
        *error =
            made ? "cannot make the folder " + folder.string() + ": " + made.message() : reason;
    }
    return false;
}

bool WriteSpectrumFile(const fs::path& folder, std::u16string_view fileName,
                       const SpectrumRecord& record, const CalibrationContext& context,
                       std::string_view setupText, std::string* error,
                       const link::PauseFunction& pause) {
    return WriteFileInFolder(folder, fileName, SpectrumFileText(record, context, setupText), error,
                             pause);
}

SpectrumFileReading ReadSpectrumFile(const fs::path& folder, std::u16string_view fileName,
                                     SpectrumRecord& record, std::u16string_view noneText,
                                     const link::PauseFunction& pause) {
    const fs::path path = FileInFolder(folder, fileName);
    SpectrumFileReading reading;
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        if (const auto text = ReadWholeFile(path, reading.error)) {
            reading = ParseSpectrumFile(*text, record, noneText);
            if (!reading.ok) {
                reading.error = path.string() + ": " + reading.error;
            }
            return reading;
        }
        if (attempt < kOpenAttempts) {
            pause(kOpenPauseMs);
        }
    }
    return reading;
}

std::vector<std::u16string> SpectrumFileNames(const fs::path& folder) {
    std::vector<std::u16string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored)) {
            continue;
        }
        const std::u16string name = platform::FromText8(it->path().filename().string());
        if (HasSpectrumExtension(name)) {
            names.push_back(name);
        }
    }
    return names;
}

bool SpectrumFileExists(const fs::path& folder, std::u16string_view fileName) {
    std::error_code error;
    return fs::exists(fs::symlink_status(FileInFolder(folder, fileName), error));
}

bool DeleteSpectrumFile(const fs::path& folder, std::u16string_view fileName, std::string* error) {
    const fs::path path = FileInFolder(folder, fileName);
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    if (error) {
        *error = "cannot delete " + path.string() + ": " + std::strerror(errno);
    }
    return false;
}

}  // namespace qarn::spectrum
