/*
 * Parses and edits a text list whose entries end in CR LF, working on whole lines and keeping no
 * state of its own.
 */
#include "measure/instrument_list.h"

namespace qarn::measure {

namespace {

constexpr std::u16string_view kLineEnd = u"\r\n";
constexpr size_t kShortestName = 2;

}  // namespace

std::vector<std::u16string> InstrumentNames(std::u16string_view list) {
    std::vector<std::u16string> names;
    while (!list.empty()) {
        const size_t end = list.find(kLineEnd);
        // Without a line end the length is npos, so the rest of the text is taken and an
        // unterminated last name is still listed.
        const std::u16string_view line = list.substr(0, end);
        if (!line.empty())
            names.emplace_back(line);
        if (end == std::u16string_view::npos)
            break;
        list.remove_prefix(end + kLineEnd.size());
    }
    return names;
}

bool RemoveInstrument(std::u16string& list, std::u16string_view name) {
    if (name.size() < kShortestName)
        return false;
    // A name is a whole line: one that merely begins with it is another instrument.
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find(kLineEnd, at);
        if (end == std::u16string::npos)
            return false;
        if (std::u16string_view(list).substr(at, end - at) == name) {
            // Only the name goes; its CR LF stays as an empty line, which InstrumentNames skips.
            list.erase(at, end - at);
            return true;
        }
        at = end + kLineEnd.size();
    }
    return false;
}

}  // namespace qarn::measure
