/*
 * Parses a gamma-line library into the table held by Module() and flattens its lines into one
 * index sorted by energy. A load opens the file, empties the table, adds nuclides and lines in
 * file order and builds the index last; a failed parse empties the table again. Category flags
 * come from a separate file and are matched by name to nuclides already loaded, so a library must
 * be loaded first, and loading another drops the flags. Nuclide and line numbers count from 1,
 * while the vectors beneath them count from 0.
 */
#include "isoscan/nuclides.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "isoscan/library_format.h"
#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

// Columns count from 0. In "Cs137   30.17   Y" the number starts at 8 and the text from 15 is "
// Y", which keeps the blank that the one-letter units need to match.
constexpr std::size_t kHalfLifeColumn = 8;
constexpr std::size_t kUnitColumn = 15;

struct HalfLifeUnit {
    std::string_view text;
    float seconds;
};

// Searched in this order: "MS" must win over " M".
constexpr std::array<HalfLifeUnit, 13> kUnits = {{
    {"PS", 1e-12f},
    {"NS", 1e-9f},
    {"US", 1e-6f},
    {"MS", 0.001f},
    {" M", 60.0f},
    {" H", 3600.0f},
    {" D", 86400.0f},
    {" Y", 31557600.0f},
    {"KY", 3.15576e10f},
    {"MY", 3.15576e13f},
    {"GY", 3.15576e16f},
    {"TY", 3.15576e19f},
    {"EY", 3.15576e22f},
}};

// The words are upper case because the properties text is converted before the comparison. The
// shortest has seven letters, which the scan in LoadPropertiesFile relies on.
struct CategoryWord {
    std::string_view word;
    uint32_t flag;
};

constexpr std::array<CategoryWord, 5> kCategoryWords = {{
    {"NATURAL", kNatural},
    {"MEDICAL", kMedical},
    {"INDUSTRIAL", kIndustrial},
    {"NUCLEAR", kNuclear},
    {"SUSPECT", kSuspect},
}};

NuclideTable& Table() {
    return Module().nuclides;
}

// Leaves libraryPath alone, so after a failed parse the table is empty but still names the file.
void ClearNuclides(NuclideTable& table) {
    table.nuclides = {};
    table.lineIndex = {};
    table.totalLines = 0;
}

// The copied name gets no terminator of its own; the zero-filled array supplies it. A header
// shorter than eight characters keeps a half-life of 0.
Nuclide ParseHeaderLine(std::string_view line) {
    Nuclide nuclide;
    const std::string_view name = NuclideNameOf(line);
    std::memcpy(nuclide.name, name.data(), name.size());
    if (line.size() >= kHalfLifeColumn) {
        float halfLife = static_cast<float>(LeadingDecimal(line.substr(kHalfLifeColumn)));
        // A header that ends before the unit column leaves the number as it is, in seconds.
        if (line.size() > kUnitColumn) {
            std::string_view unitText = line.substr(kUnitColumn);
            for (const HalfLifeUnit& unit : kUnits) {
                if (unitText.find(unit.text) != std::string_view::npos) {
                    halfLife *= unit.seconds;
                    break;
                }
            }
        }
        nuclide.halfLife = halfLife;
    }
    return nuclide;
}

// The intensity after the first "/", where "1.5E 02" is read as 1.5E+02.
float ParseIntensity(std::string_view line) {
    std::string text(line.substr(line.find('/') + 1));
    if (std::size_t exponent = text.find("E "); exponent != std::string::npos) {
        text[exponent + 1] = '+';
    }
    return static_cast<float>(LeadingDecimal(text));
}

// Needs the table behind Module(), because the sort looks up energies through LineOf, which reads
// that table and not the parameter.
void BuildLineIndex(NuclideTable& table) {
    int32_t total = 0;
    for (const Nuclide& nuclide : table.nuclides) {
        total += static_cast<int32_t>(nuclide.lines.size());
    }
    table.totalLines = total;
    table.lineIndex.assign(static_cast<std::size_t>(total) + 1, LineRef{0, 0});
    std::size_t position = 1;
    for (std::size_t n = 0; n < table.nuclides.size(); ++n) {
        for (std::size_t l = 0; l < table.nuclides[n].lines.size(); ++l) {
            table.lineIndex[position++] =
                LineRef{static_cast<int32_t>(n + 1), static_cast<int32_t>(l + 1)};
        }
    }
    // The sort starts after the placeholder at position 0. It must be stable so that equal
    // energies stay in load order.
    std::stable_sort(
        table.lineIndex.begin() + 1, table.lineIndex.end(),
        [](const LineRef& a, const LineRef& b) { return LineOf(a).energy < LineOf(b).energy; });
}

// Stops with 2 at the first bad line and leaves the nuclides read so far for the caller to clear.
// A file without data lines gives 0 and an empty table.
int32_t ParseLibrary(TextFile& file, NuclideTable& table) {
    const std::vector<std::string> lines = ReadLibraryData(file).lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (IsNuclideHeader(line)) {
            if (table.nuclides.size() < kMaxNuclides) {
                table.nuclides.push_back(ParseHeaderLine(line));
            }
            continue;
        }
        const auto value = static_cast<float>(LeadingDecimal(line));
        if (table.nuclides.empty()) {
            if (i + 1 == lines.size()) {
                break;  // a stray number as the very last line is ignored
            }
            return 2;
        }
        // Has to come before ParseIntensity: without a slash, find returns npos, adding 1 wraps to
        // 0, and the energy would be read as the intensity.
        if (line.find('/') == std::string::npos) {
            return 2;
        }
        table.nuclides.back().lines.push_back(GammaLine{value, ParseIntensity(line)});
    }
    BuildLineIndex(table);
    return 0;
}

}  // namespace

// The file is opened before the table is touched, so result 3 keeps the previous library, its path
// and its properties.
int32_t LoadLibraryFile(const std::u16string& path) {
    std::optional<TextFile> file = TextFile::Open(path);
    if (!file) {
        return 3;
    }
    NuclideTable& table = Table();
    table.libraryPath = path;
    ClearNuclides(table);
    table.propertiesLoaded = false;
    int32_t result = 0;
    try {
        result = ParseLibrary(*file, table);
    } catch (const std::bad_alloc&) {
        result = 1;
    }
    if (result != 0) {
        ClearNuclides(table);
    }
    return result;
}

// Flags are only added, so several lines for one nuclide combine. Lines without a colon or with an
// unknown name are skipped and do not change the result.
int32_t LoadPropertiesFile(const std::u16string& path) {
    NuclideTable& table = Table();
    if (table.nuclides.empty()) {
        return 4;
    }
    std::optional<TextFile> file = TextFile::Open(path);
    if (!file) {
        return 3;
    }
    table.propertiesLoaded = true;
    for (std::string line; file->ReadLine(line);) {
        if (line.empty()) {
            continue;
        }
        // Compares the five-character name, blanks included, and takes the first nuclide that has
        // it.
        auto nuclide =
            std::find_if(table.nuclides.begin(), table.nuclides.end(), [&](const Nuclide& n) {
                return std::strncmp(n.name, line.c_str(), kNuclideNameLength) == 0;
            });
        std::size_t colon = line.find(':');
        if (nuclide == table.nuclides.end() || colon == std::string::npos) {
            continue;
        }
        std::string words = line.substr(colon + 1);
        for (char& c : words) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        std::size_t at = 0;
        // Runs while at least seven characters remain. A match advances by no more than the
        // remaining length, so the unsigned difference cannot wrap. For " INDUSTRIAL, MEDICAL" the
        // position goes 0, 1, 11, 12, 13 and 20, setting two flags.
        while (words.size() - at > 6) {
            std::string_view rest = std::string_view(words).substr(at);
            auto word =
                std::find_if(kCategoryWords.begin(), kCategoryWords.end(),
                             [&](const CategoryWord& w) { return rest.starts_with(w.word); });
            if (word != kCategoryWords.end()) {
                nuclide->categories |= word->flag;
                at += word->word.size();
            } else {
                ++at;
            }
        }
    }
    return 0;
}

int32_t LoadLibraryProperties() {
    const std::u16string& libraryPath = Table().libraryPath;
    if (libraryPath.empty()) {
        return 4;
    }
    std::u16string path = libraryPath;
    std::size_t dot = path.rfind(u'.');
    if (dot != std::u16string::npos && LowerCase(path.substr(dot)) == u".lib") {
        path.replace(dot, std::u16string::npos, u".npf");
        std::size_t slash = path.find_last_of(u"/\\");
        std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
        // If the folder search finds nothing, the constructed path is used unchanged.
        path = FindInFolder(path.substr(0, nameStart), std::u16string_view(path).substr(nameStart))
                   .value_or(path);
    }
    return LoadPropertiesFile(path);
}

// Tries the configured path, then its bare file name through FindLibraryFile, then the default.
// The first file that exists ends the search, even if loading it fails. The quotes are removed
// from the stored setting itself.
void LoadStandardLibrary() {
    std::u16string& name = Module().standardLibraryName;
    if (name.starts_with(u'"')) {
        name.erase(0, 1);
    }
    if (name.ends_with(u'"')) {
        name.pop_back();
    }
    if (!name.empty()) {
        if (FileExists(name)) {
            LoadLibraryFile(name);
            return;
        }
        std::size_t slash = name.find_last_of(u"\\/");
        std::u16string fileName = slash == std::u16string::npos ? name : name.substr(slash + 1);
        if (!fileName.empty()) {
            std::u16string path = FindLibraryFile(fileName);
            if (FileExists(path)) {
                LoadLibraryFile(path);
                return;
            }
        }
    }
    LoadLibraryFile(FindLibraryFile(u"standard.lib"));
}

int32_t NuclideCount() {
    return static_cast<int32_t>(Table().nuclides.size());
}

const Nuclide& NuclideAt(int32_t number) {
    return Table().nuclides[number - 1];
}

// The reference must come from position 1 or later; the {0, 0} placeholder would index before the
// start of both vectors.
const GammaLine& LineOf(const LineRef& ref) {
    return NuclideAt(ref.nuclide).lines[ref.line - 1];
}

int32_t TotalLineCount() {
    return Table().totalLines;
}

const LineRef& LineIndexAt(int32_t position) {
    return Table().lineIndex[position];
}

}  // namespace isoscan
