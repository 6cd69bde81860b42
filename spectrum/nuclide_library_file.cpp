#include "spectrum/nuclide_library_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/text/text8.h"
#include "spectrum/data_file.h"
#include "state/settings_file.h"

namespace qarn::spectrum {

namespace {

constexpr std::string_view kDataMarker = "$Libdata";
constexpr size_t kNameLength = 5;

// The lines as the identification library reads them: ended by LF, a CR
// right before the LF removed, cut to 100 characters.
std::vector<std::string_view> LibraryLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (end < text.size() && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line.substr(0, kLibraryLineLength));
        start = next;
    }
    return lines;
}

// The leading number of a line as the identification library reads it, in
// single precision: blanks, a sign, then digits with a point and an exponent
// (no "inf", "nan" or hexadecimal); nothing read gives 0, a number too large
// for a double is infinite and one too small is 0, as strtod gives them.
float LeadingValue(std::string_view line) {
    std::string_view number =
        line.substr(std::min(line.find_first_not_of(" \t\n\v\f\r"), line.size()));
    const bool negative = number.starts_with('-');
    if (negative || number.starts_with('+'))
        number.remove_prefix(1);
    if (number.empty() || !((number[0] >= '0' && number[0] <= '9') || number[0] == '.'))
        return 0.0f;
    double value = 0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value,
                        std::chars_format::fixed | std::chars_format::scientific);
    if (error == std::errc::result_out_of_range) {
        const std::string_view read = number.substr(0, static_cast<size_t>(end - number.data()));
        const size_t exponent = read.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < read.size() &&
                          read[exponent + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (error != std::errc()) {
        return 0.0f;
    }
    return static_cast<float>(negative ? -value : value);
}

// The intensity after the first "/", where "1.5E 02" reads as 1.5E+02.
double Intensity(std::string_view line) {
    std::string text(line.substr(line.find('/') + 1));
    if (const size_t exponent = text.find("E "); exponent != std::string::npos)
        text[exponent + 1] = '+';
    return LeadingValue(text);
}

// The first five characters of a header line as the library keeps them (up
// to a zero byte), without blanks at the end.
std::u16string NameOf(std::string_view header) {
    std::string_view name = header.substr(0, std::min(header.size(), kNameLength));
    name = name.substr(0, name.find('\0'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return platform::FromText8(name);
}

bool Fail(std::string* error, std::string what) {
    if (error)
        *error = std::move(what);
    return false;
}

}  // namespace

std::optional<NuclideLibrary> ParseNuclideLibrary(std::string_view text, std::string* error) {
    std::vector<std::string_view> data;
    bool marker = false;
    for (std::string_view line : LibraryLines(text)) {
        if (!marker)
            marker = line == kDataMarker;
        else if (!line.empty())
            data.push_back(line);
    }
    NuclideLibrary library;
    for (size_t i = 0; i < data.size(); ++i) {
        const std::string_view line = data[i];
        if (LeadingValue(line) == 0.0f) {
            if (library.nuclides.size() < kLibraryNuclideLimit)
                library.nuclides.push_back({NameOf(line), {}});
            continue;
        }
        if (library.nuclides.empty()) {
            if (i + 1 == data.size())
                break;  // a stray number as the very last line is ignored
            Fail(error, "a gamma line before the first nuclide");
            return std::nullopt;
        }
        if (line.find('/') == std::string_view::npos) {
            Fail(error, "a gamma line without \"/\": " + std::string(line));
            return std::nullopt;
        }
        library.nuclides.back().lines.push_back({LeadingValue(line), Intensity(line)});
    }
    return library;
}

std::optional<NuclideLibrary> ReadNuclideLibrary(const std::filesystem::path& path,
                                                 std::string* error) {
    const std::optional<std::string> text = ReadDataFile(path, {}, nullptr, error);
    if (!text)
        return std::nullopt;
    std::string why;
    std::optional<NuclideLibrary> library = ParseNuclideLibrary(*text, &why);
    if (!library && error)
        *error = path.string() + ": " + why;
    return library;
}

bool IsLibraryFileName(std::u16string_view name) {
    constexpr std::u16string_view kExtension = u".lib";
    if (name.size() <= kExtension.size())
        return false;
    const std::u16string_view extension = name.substr(name.size() - kExtension.size());
    return std::equal(
        extension.begin(), extension.end(), kExtension.begin(),
        [](char16_t a, char16_t b) { return (a >= u'A' && a <= u'Z' ? a + 32 : a) == b; });
}

std::vector<std::u16string> ListLibraries(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<std::u16string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::u16string name = platform::FromText8(it->path().filename().string());
        std::error_code kindError;
        if (IsLibraryFileName(name) && it->is_regular_file(kindError))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::filesystem::path> ChosenLibraryPath(const state::FileLayout& files,
                                                       std::u16string_view chosen) {
    const std::u16string_view name = chosen.empty() ? state::kDefaultLibrary : chosen;
    const std::filesystem::path file(platform::ToText8(name));
    // The setting names a file in the folder, nothing elsewhere.
    if (file != file.filename() || file == "." || file == ".." ||
        name.find(u'\0') != std::u16string_view::npos)
        return std::nullopt;
    return files.libraryFolder / file;
}

std::optional<std::vector<std::u16string>> LibraryText(const std::filesystem::path& path,
                                                       const link::PauseFunction& pause) {
    const std::optional<std::string> text = ReadDataFile(path, kCategoryAttempts, pause);
    if (!text || text->empty())
        return std::nullopt;
    std::vector<std::u16string> lines;
    for (std::string_view line : SplitLines(*text))
        lines.push_back(platform::FromText8(line));
    return lines;
}

}  // namespace qarn::spectrum
