/*
 * Keeps spectrum files in a folder: it writes, reads, lists, finds and deletes them by name. The
 * text itself is made and parsed by the spectrum file functions; here names become paths, and
 * writing and reading are repeated with pauses when they fail. Pauses go through the caller's
 * function, so the caller decides how the time is spent. Failures come back as a result with a
 * reason, not as exceptions from the file calls made with an error code.
 */
#include "spectrum/spectrum_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text/text8.h"
#include "spectrum/data_file.h"
#include "state/atomic_file.h"

namespace qarn::spectrum {

namespace fs = std::filesystem;

namespace {

constexpr int kWriteAttempts = 3;
constexpr int kWritePauseMs = 100;
// Another program may hold a spectrum file for a moment.
constexpr FileAttempts kSpectrumFileAttempts{5, 1000};
constexpr size_t kLongestFileName = 255;  // bytes, as the file systems keep them

// "*.spe" in any case, as the handheld's file system matched it.
bool HasSpectrumExtension(std::u16string_view name) {
    // A name that is nothing but the extension is not a spectrum.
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

}  // namespace

fs::path FileInFolder(const fs::path& folder, std::u16string_view fileName) {
    return folder / fs::path(platform::ToText8(fileName));
}

// Takes the name without its extension. Separators and the two dot names are refused because they
// would lead out of the folder or name no file in it.
bool IsUsableSpectrumName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    for (char16_t c : name) {
        if (c == u'/' || c == u'\\' || IsControl(c)) {
            return false;
        }
    }
    // The limit counts bytes of the converted name, extension included, so the length in UTF-16
    // units is not enough to judge by.
    std::u16string file(name);
    file += kSpectrumExtension;
    return platform::ToText8(file).size() <= kLongestFileName;
}

bool WriteFileInFolder(const fs::path& folder, std::u16string_view fileName, std::string_view text,
                       std::string* error, const link::PauseFunction& pause) {
    // A failure here does not end the call: the write attempts decide, and the folder's error is
    // kept to explain their failure.
    std::error_code made;
    fs::create_directories(folder, made);
    const fs::path path = FileInFolder(folder, fileName);
    std::string reason;
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        if (state::WriteFileAtomically(path, text, 0644, &reason)) {
            return true;
        }
        // No pause after the last attempt, so a failing call waits twice, 200 ms in all.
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
    // When the file cannot be read, `ok` stays false and the record is untouched.
    const std::optional<std::string> text =
        ReadDataFile(path, kSpectrumFileAttempts, pause, &reading.error);
    if (!text) {
        return reading;
    }
    reading = ParseSpectrumFile(*text, record, noneText);
    if (!reading.ok) {
        reading.error = path.string() + ": " + reading.error;
    }
    return reading;
}

// Names come in the order the directory gives them, unsorted. A folder that cannot be opened gives
// an empty list, and an error on the way ends it early.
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

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as existing.
bool SpectrumFileExists(const fs::path& folder, std::u16string_view fileName) {
    std::error_code error;
    return fs::exists(fs::symlink_status(FileInFolder(folder, fileName), error));
}

// A file that is already gone counts as a failure. For a link, the link is removed and its target
// stays.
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
