// Fuzzer of the program's edits of the setup file: the input's first line is a
// key, its second line the new value (without line ends), the rest the text of
// "Identify.set". Beyond not crashing: `found` tells whether the key's line is
// in the text; a key that was found reads back with the new value; only a key
// that ends the text gains a line (its value line); every other line keeps the
// value it had, unless it is the key, the value line that was replaced or the
// new value itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spectrum/data_file.h"
#include "spectrum/setup_file.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::spectrum {
namespace {

// How many line ends (CR LF, CR or LF) the text has.
size_t LineEnds(std::string_view text) {
    const bool lastLineEnded = text.empty() || text.back() == '\r' || text.back() == '\n';
    return SplitLines(text).size() - (lastLineEnded ? 0 : 1);
}

// The key line as the setup file compares it: blanks at its end aside, any case.
bool SameKey(std::string_view line, std::string_view key) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    if (line.size() != key.size()) {
        return false;
    }
    for (size_t i = 0; i < line.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(line[i]) != lower(key[i])) {
            return false;
        }
    }
    return true;
}

std::string_view TakeLine(std::string_view& input) {
    const size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

void EditSetup(std::string_view input) {
    const std::string key(TakeLine(input));
    std::string newValue;
    for (char c : TakeLine(input)) {
        if (c != '\r') {
            newValue += c;
        }
    }
    const std::string_view text = input;
    const std::vector<std::string_view> lines = SplitLines(text);
    bool keyThere = false;
    for (std::string_view line : lines) {
        keyThere = keyThere || SameKey(line, key);
    }
    const std::optional<std::string> oldValue = FindSetupValue(text, key);

    const SetupValue values[] = {{key, newValue}};
    std::vector<bool> found;
    const std::string edited = ReplaceSetupValues(text, values, &found);
    test::FuzzCheck(found.size() == 1 && found[0] == keyThere);
    if (!keyThere) {
        test::FuzzCheck(edited == text);
        return;
    }
    test::FuzzCheck(FindSetupValue(edited, key) == newValue);
    test::FuzzCheck(LineEnds(edited) == LineEnds(text) + (oldValue ? 0 : 1));
    for (std::string_view line : lines) {
        // The line as a key: skipped where the key line or either value line is that key.
        if (SameKey(key, line) || SameKey(newValue, line) ||
            (oldValue && SameKey(*oldValue, line))) {
            continue;
        }
        test::FuzzCheck(FindSetupValue(edited, line) == FindSetupValue(text, line));
    }
}

}  // namespace
}  // namespace qarn::spectrum

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::spectrum::EditSetup(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
