/*
 * Turns history rows into CSV text and saves it under a name made from the instrument and the day.
 * SaveHistoryCsv makes the folder, looks for a name not yet in use and only then hands the
 * complete text to the atomic writer. Failures come back as text in the result instead of being
 * thrown by its own checks.
 */
#include "measure/history_csv.h"

#include <system_error>

#include "state/atomic_file.h"

namespace qarn::measure {

namespace {

constexpr mode_t kFileMode = 0644;
constexpr int kMostFilesADay = 999;

// Quotes a field only if it holds a comma, quote, CR or LF, and doubles inner quotes: a"b becomes
// "a""b". Searching bytes works because UTF-8 never uses ASCII bytes inside a longer character.
std::string Field(const QString& text) {
    const std::string utf8 = text.toStdString();
    if (utf8.find_first_of(",\"\r\n") == std::string::npos)
        return utf8;
    std::string quoted = "\"";
    for (const char c : utf8) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

bool BelongsInFileName(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'#' || c == u'_' || c == u'-' || c == u'.';
}

std::string SafeName(std::u16string_view name) {
    std::string safe;
    // Works per UTF-16 unit, so a character outside the basic plane becomes two underscores.
    for (const char16_t c : name)
        safe += BelongsInFileName(c) ? static_cast<char>(c) : '_';
    if (safe.empty())
        return "instrument";
    // Neither hidden nor "." or "..".
    if (safe.front() == '.')
        safe.front() = '_';
    return safe;
}

// Looks at the entry itself without following links, so a dangling symbolic link also counts as
// taken.
bool Taken(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::string HistoryCsvText(const std::vector<HistoryRow>& rows) {
    std::string text = "time,event,value\r\n";
    for (const HistoryRow& row : rows) {
        const QString time = HistoryDateTime(row.time).toString("yyyy-MM-dd HH:mm:ss");
        text += Field(time) + ',' + Field(row.event) + ',' + Field(row.value) + "\r\n";
    }
    return text;
}

std::string HistoryCsvFileName(std::u16string_view instrumentName, QDate day) {
    return SafeName(instrumentName) + '_' + day.toString("yyyy-MM-dd").toStdString() + ".csv";
}

SavedHistory SaveHistoryCsv(const std::filesystem::path& folder, std::u16string_view instrumentName,
                            QDate day, const std::vector<HistoryRow>& rows) {
    SavedHistory saved;
    if (folder.empty()) {
        saved.error = "no documents folder (no home folder)";
        return saved;
    }
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        saved.path = folder;
        saved.error = "cannot create " + folder.string() + ": " + made.message();
        return saved;
    }
    const std::filesystem::path name(HistoryCsvFileName(instrumentName, day));
    saved.path = folder / name;
    // The plain name comes first, then _2 up to _999, which makes 999 names in all before giving
    // up.
    for (int n = 2; Taken(saved.path); ++n) {
        if (n > kMostFilesADay) {
            saved.error = "no free file name like " + (folder / name).string();
            return saved;
        }
        // Each candidate is built from the plain name, not from the previous one, so _3 follows _2
        // and never becomes _2_3.
        std::filesystem::path numbered = name.stem();
        numbered += "_" + std::to_string(n) + ".csv";
        saved.path = folder / numbered;
    }
    state::WriteFileAtomically(saved.path, HistoryCsvText(rows), kFileMode, &saved.error);
    return saved;
}

}  // namespace qarn::measure
