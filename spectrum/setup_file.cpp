#include "spectrum/setup_file.h"

#include <sys/stat.h>

#include <algorithm>

#include "spectrum/data_file.h"
#include "spectrum/identify_log.h"
#include "state/atomic_file.h"

namespace qarn::spectrum {

namespace {

struct Line {
    size_t start = 0;      // first character
    size_t end = 0;        // one past the last character, line end excluded
    size_t next = 0;       // first character of the next line
    bool hasNext = false;  // a line end follows (the next line may be empty)
};

// The line that begins at `start`.
Line LineAt(std::string_view text, size_t start) {
    Line line{start, text.size(), text.size(), false};
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos)
        return line;
    line.end = end;
    line.next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    line.hasNext = true;
    return line;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsKeyLine(std::string_view content, std::string_view key) {
    while (!content.empty() && (content.back() == ' ' || content.back() == '\t'))
        content.remove_suffix(1);
    return content.size() == key.size() &&
           std::equal(content.begin(), content.end(), key.begin(),
                      [](char a, char b) { return Lower(a) == Lower(b); });
}

// The first line that is the key; nothing when there is none.
std::optional<Line> FindKeyLine(std::string_view text, std::string_view key) {
    for (size_t at = 0; at < text.size();) {
        const Line line = LineAt(text, at);
        if (IsKeyLine(text.substr(line.start, line.end - line.start), key))
            return line;
        if (!line.hasNext)
            break;
        at = line.next;
    }
    return std::nullopt;
}

// Where a file's link points in the end, so that the edit lands in the file
// and the link stays a link.
std::optional<std::filesystem::path> Target(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return target;
}

}  // namespace

std::optional<std::string> FindSetupValue(std::string_view text, std::string_view key) {
    const std::optional<Line> keyLine = FindKeyLine(text, key);
    if (!keyLine || !keyLine->hasNext)
        return std::nullopt;
    const Line value = LineAt(text, keyLine->next);
    return std::string(text.substr(value.start, value.end - value.start));
}

std::string ReplaceSetupValues(std::string_view original, std::span<const SetupValue> values,
                               std::vector<bool>* found) {
    std::string text(original);
    if (found)
        found->assign(values.size(), false);
    for (size_t i = 0; i < values.size(); ++i) {
        const std::optional<Line> keyLine = FindKeyLine(text, values[i].key);
        if (!keyLine)
            continue;
        if (found)
            (*found)[i] = true;
        if (!keyLine->hasNext) {
            // The key ends the file: its value line comes after it.
            text += "\r\n" + values[i].value;
            continue;
        }
        const Line value = LineAt(text, keyLine->next);
        // A key line that ends in a CR alone and an emptied value line that ends in LF
        // would make one CR LF: the value line would go, and the next line would be the
        // key's value. The key's line then ends in CR LF.
        const bool endsWouldJoin = values[i].value.empty() && text[keyLine->end] == '\r' &&
                                   keyLine->next == keyLine->end + 1 && value.hasNext &&
                                   text[value.end] == '\n';
        text.replace(value.start, value.end - value.start, values[i].value);
        if (endsWouldJoin)
            text.insert(keyLine->next, 1, '\n');
    }
    return text;
}

SetupFile::SetupFile(std::filesystem::path path, std::mutex* edits, link::PauseFunction pause)
    : m_path(std::move(path)), m_edits(edits), m_pause(std::move(pause)) {}

std::optional<std::string> SetupFile::Read() const {
    std::optional<std::string> text = ReadDataFile(m_path, kSetupAttempts, m_pause);
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> SetupFile::Value(std::string_view key) const {
    const std::optional<std::string> text = Read();
    return text ? FindSetupValue(*text, key) : std::nullopt;
}

std::optional<std::vector<bool>> SetupFile::SetSetupValues(std::span<const SetupValue> values) {
    std::unique_lock<std::mutex> lock;
    if (m_edits)
        lock = std::unique_lock(*m_edits);
    const std::optional<std::filesystem::path> target = Target(m_path);
    std::string error;
    const std::optional<EditableFile> file =
        target ? ReadFileToEdit(*target, kSetupAttempts, m_pause, &error) : std::nullopt;
    if (!file || file->contents.empty()) {
        qCWarning(lcIdentify, "setup %s left as it is: %s", m_path.c_str(),
                  !target ? "missing"
                  : file  ? "empty"
                          : error.c_str());
        return std::nullopt;
    }
    std::vector<bool> found;
    const std::string text = ReplaceSetupValues(file->contents, values, &found);
    if (text == file->contents)
        return found;
    if (!state::WriteFileAtomically(*target, text, static_cast<mode_t>(file->mode), &error)) {
        qCWarning(lcIdentify, "setup %s left as it is: %s", m_path.c_str(), error.c_str());
        return std::nullopt;
    }
    return found;
}

bool SetupFile::SetSetupValue(std::string_view key, std::string value) {
    const SetupValue values[] = {{std::string(key), std::move(value)}};
    const std::optional<std::vector<bool>> found = SetSetupValues(values);
    return found && (*found)[0];
}

}  // namespace qarn::spectrum
