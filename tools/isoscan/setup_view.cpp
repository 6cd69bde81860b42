/*
 * Makes a temporary folder of symbolic links around one rewritten setup file and removes it again
 * with the object. The constructor opens the source before it creates the folder, then Fill makes
 * the links and writes the text that Changed returns. The path handed out therefore holds only
 * while the SetupView lives.
 */
#include "tools/isoscan/setup_view.h"

#include <stdlib.h>

#include <fstream>
#include <optional>
#include <vector>

#include "tools/isoscan/library_inputs.h"

namespace isoscan_tool {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kParameterMarker = "$IDENTIFY_PARAMETER:";

std::string Changed(std::istream& in, const std::map<std::string, std::string>& values) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        lines.push_back(line);
    }
    std::map<std::string, std::string> missing = values;
    std::optional<std::size_t> marker;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!marker) {
            if (lines[i] == kParameterMarker) {
                marker = i;
                ++i;  // the title line
            }
            continue;
        }
        if (lines[i].starts_with('$')) {
            break;
        }
        // A key must equal the whole line, and only its first occurrence is replaced. Stepping on
        // to the value line keeps a value from being taken for a key. A key on the very last line
        // has no value to replace, so it stays missing and is added with one below.
        if (auto found = missing.find(lines[i]); found != missing.end() && i + 1 < lines.size()) {
            lines[++i] = found->second;
            missing.erase(found);
        }
    }
    std::vector<std::string> added;
    for (const auto& [key, value] : missing) {
        added.push_back(key);
        added.push_back(value);
    }
    if (!marker) {
        lines.emplace_back(kParameterMarker);
        lines.emplace_back("\"output\"");
        lines.insert(lines.end(), added.begin(), added.end());
    } else {
        // Added pairs go behind the marker and its title line; the minimum covers a marker that is
        // the last line.
        std::size_t after = std::min(*marker + 2, lines.size());
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), added.begin(),
                     added.end());
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

}  // namespace

SetupView::SetupView(const std::string& setup, const std::map<std::string, std::string>& values) {
    std::ifstream in(setup, std::ios::binary);
    if (!in) {
        throw InputError("cannot open the setup file " + setup);
    }
    std::string pattern = (fs::temp_directory_path() / "isoscan-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw InputError("cannot create a temporary folder");
    }
    folder_ = pattern;
    try {
        // The destructor does not run when a constructor throws, so the folder has to be removed
        // here.
        Fill(setup, in, values);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        throw;
    }
}

SetupView::~SetupView() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void SetupView::Fill(const std::string& setup, std::istream& in,
                     const std::map<std::string, std::string>& values) {
    // An absolute path gives a bare file name a parent folder and makes the link targets
    // independent of where the links lie.
    const fs::path original = fs::absolute(setup);
    for (const fs::directory_entry& entry : fs::directory_iterator(
             original.parent_path(), fs::directory_options::skip_permission_denied)) {
        // A link under the setup's own name would send the output below into the user's file.
        if (entry.path().filename() != original.filename()) {
            std::error_code ignored;
            fs::create_symlink(entry.path(), folder_ / entry.path().filename(), ignored);
        }
    }
    path_ = (folder_ / original.filename()).string();
    std::ofstream out(path_, std::ios::binary);
    out << Changed(in, values);
    if (!out.flush()) {
        throw InputError("cannot write a temporary setup file");
    }
}

}  // namespace isoscan_tool
