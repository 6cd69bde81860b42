#include "browser/reply_cleanup.h"

#include <fstream>
#include <vector>

#include "browser/base64_file.h"

namespace qarn::browser {

namespace {

// A stretch from a line start (or a CR LF) to the next CR LF of at most this
// many bytes is removed with that CR LF.
constexpr size_t kShortStretch = 20;

}  // namespace

// The rule as first written rescans from the start after every removal. The
// positions it visits before the removal point do not change, so this keeps
// them on a stack and goes back one position instead, and it never rescans
// bytes already known to hold no CR LF: linear time for any reply.
std::string CleanReplyText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::string out;  // text before the search point, final except for removals
    out.reserve(text.size());
    size_t in = 0;                // next byte of `text` not yet moved to `out`
    std::vector<size_t> visited;  // earlier positions, each a CR LF in `out`
    size_t position = 0;          // the current position (0: start of the text)
    size_t searchFrom = 2;        // first place where a CR LF may start
    for (;;) {
        // Find a CR LF starting at searchFrom or later, moving bytes on demand.
        size_t found = std::string::npos;
        for (size_t at = searchFrom;; ++at) {
            while (out.size() < at + 2 && in < text.size()) {
                out.push_back(text[in++]);
            }
            if (out.size() < at + 2) {
                break;
            }
            if (out[at] == '\r' && out[at + 1] == '\n') {
                found = at;
                break;
            }
        }
        if (found == std::string::npos) {
            break;
        }
        if (found - position <= kShortStretch) {
            out.resize(position);  // the stretch and its CR LF go; out ended at found + 2
            const size_t seam = position;
            if (visited.empty()) {
                position = 0;
            } else {
                position = visited.back();
                visited.pop_back();
            }
            // Before the seam nothing changed; a CR LF may now straddle it.
            searchFrom = std::max(position + 2, seam == 0 ? size_t{0} : seam - 1);
        } else {
            visited.push_back(position);
            position = found;
            searchFrom = found + 2;
        }
    }
    out.append(text.substr(in));
    return out;
}

bool CleanReplyFile(const std::filesystem::path& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        return false;
    }
    const std::string cleaned = CleanReplyText(bytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(cleaned.data(), static_cast<std::streamsize>(cleaned.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace qarn::browser
