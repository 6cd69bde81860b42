// Sanity of the factory data in data/: it must load, be self-consistent and physically sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "isoscan/calibration.h"
#include "isoscan/data_pool.h"
#include "isoscan/efficiency.h"
#include "isoscan/isoscan_test_support.h"
#include "isoscan/nuclides.h"
#include "isoscan/setup.h"
#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

namespace fs = std::filesystem;

// Without the variable the data folder is sought below the working directory, so the tests then
// have to be started from the source folder.
fs::path DataFolder() {
    const char* source = std::getenv("QARN_SOURCE_DIR");
    return fs::path(source != nullptr ? source : ".") / "data";
}

// Binary mode keeps CR LF as it stands in the file, which the checks on line endings and on the
// blank line rely on. A file that can't be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// standard.lib is listed without looking whether it exists, so its absence shows up as a failed
// load. The order of the others is whatever the folder iteration yields, and the tests must not
// depend on it.
std::vector<fs::path> Libraries() {
    std::vector<fs::path> libraries = {DataFolder() / "standard.lib"};
    for (const auto& entry : fs::directory_iterator(DataFolder() / "Lib")) {
        if (entry.path().extension() == ".lib") {
            libraries.push_back(entry.path());
        }
    }
    return libraries;
}

std::u16string Path16(const fs::path& path) {
    return FromUtf8(path.string());
}

// The name as the report shows it and the category file lists it.
std::string ListedName(const Nuclide& nuclide) {
    std::string name;
    // Padding blanks are dropped and letters lowered, so "F 18 " becomes "f18".
    for (const char* c = nuclide.name; *c != '\0'; ++c) {
        if (*c != ' ') {
            // The cast to unsigned char is needed because tolower is undefined for negative values
            // other than EOF, which a plain char may hold.
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
        }
    }
    return name;
}

class ShippedDataTest : public IsoscanTest {};

// Each library replaces the one before in the module state, so all checks on it are made before
// the next is loaded.
TEST_F(ShippedDataTest, LibrariesLoadWithSoundLines) {
    for (const fs::path& library : Libraries()) {
        SCOPED_TRACE(library.string());
        ASSERT_EQ(LoadLibraryFile(Path16(library)), 0);
        // A floor on the number of nuclides, so that a file that loads but yields almost nothing
        // does not pass the loops below unnoticed.
        ASSERT_GT(NuclideCount(), 25);
        std::set<std::string> names;
        // Nuclides are numbered from 1 up to and including NuclideCount().
        for (int32_t n = 1; n <= NuclideCount(); ++n) {
            const Nuclide& nuclide = NuclideAt(n);
            // insert reports false in second when the name is already in the set, which makes one
            // statement both collect the names and find duplicates.
            EXPECT_TRUE(names.insert(nuclide.name).second) << "duplicate " << nuclide.name;
            EXPECT_GT(nuclide.halfLife, 0.0f) << nuclide.name;
            EXPECT_FALSE(nuclide.lines.empty()) << nuclide.name;
            for (const GammaLine& line : nuclide.lines) {
                EXPECT_GE(line.energy, 20.0f) << nuclide.name;
                EXPECT_LE(line.energy, 3000.0f) << nuclide.name;
                EXPECT_GT(line.intensity, 0.0f) << nuclide.name;
                EXPECT_LE(line.intensity, 200.0f) << nuclide.name;
            }
        }
        // Lines of all nuclides together are walked by position, also counted from 1. Starting at
        // 2 gives each line a predecessor; equal energies are allowed, a step down is not.
        for (int32_t position = 2; position <= TotalLineCount(); ++position) {
            EXPECT_LE(LineOf(LineIndexAt(position - 1)).energy,
                      LineOf(LineIndexAt(position)).energy);
        }
        // The categories are checked only after this call, which works on the library loaded
        // above. A nuclide with no category bit set fails.
        ASSERT_EQ(LoadLibraryProperties(), 0);
        for (int32_t n = 1; n <= NuclideCount(); ++n) {
            EXPECT_NE(NuclideAt(n).categories, 0u) << NuclideAt(n).name;
        }
    }
}

TEST_F(ShippedDataTest, HalfLivesOfKnownNuclides) {
    ASSERT_EQ(LoadLibraryFile(Path16(DataFolder() / "Lib" / "Roziz.lib")), 0);
    // Names are compared with their padding, hence "F 18 " with a blank at the end. The factor
    // 31557600 is a year of 365.25 days in seconds: 365.25 * 86400.
    const struct {
        const char* name;
        double seconds;
    } known[] = {{"Cs137", 30.08 * 31557600},   {"F 18 ", 109.77 * 60},
                 {"Tc99m", 6.0067 * 3600},      {"I 131", 8.0252 * 86400},
                 {"Pu239", 24110.0 * 31557600}, {"K 40 ", 1.248e9 * 31557600}};
    for (const auto& k : known) {
        bool found = false;
        for (int32_t n = 1; n <= NuclideCount(); ++n) {
            if (std::string(NuclideAt(n).name) == k.name) {
                found = true;
                // The ratio is compared instead of the difference, so one tolerance of 1e-5 serves
                // minutes as well as billions of years.
                EXPECT_NEAR(NuclideAt(n).halfLife / k.seconds, 1.0, 1e-5) << k.name;
            }
        }
        EXPECT_TRUE(found) << k.name;
    }
}

// Compares in both directions: a nuclide's first category must be the first list that names it,
// and a word in the lists must belong to a nuclide of some library.
TEST_F(ShippedDataTest, CategoriesAgreeWithTheLibraries) {
    // Read as the program reads it: the line after each section key.
    std::istringstream file(ReadAll(DataFolder() / "Category.dat"));
    // The order of the entries matters, because the searches below stop at the first match.
    const std::vector<std::pair<std::string, uint32_t>> sections = {{"$Nuclear:", kNuclear},
                                                                    {"$Medical:", kMedical},
                                                                    {"$Industrial:", kIndustrial},
                                                                    {"$Naturally:", kNatural}};
    std::vector<std::string> lists(sections.size());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        // getline has removed the LF, so a proper line still ends in CR here. A line without it is
        // reported, but the test goes on and keeps the line.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        } else {
            ADD_FAILURE() << "line without CR LF: " << line;
        }
        lines.push_back(line);
    }
    for (std::size_t s = 0; s < sections.size(); ++s) {
        auto key = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            // The key may stand anywhere in the line, so text around it does no harm.
            return line.find(sections[s].first) != std::string::npos;
        });
        ASSERT_NE(key, lines.end()) << sections[s].first;
        // Makes sure that a line follows the key before it is read as the list.
        ASSERT_NE(key + 1, lines.end());
        lists[s] = *(key + 1);
    }
    std::set<std::string> names;  // of every shipped library
    for (const fs::path& library : Libraries()) {
        SCOPED_TRACE(library.string());
        ASSERT_EQ(LoadLibraryFile(Path16(library)), 0);
        ASSERT_EQ(LoadLibraryProperties(), 0);
        for (int32_t n = 1; n <= NuclideCount(); ++n) {
            const Nuclide& nuclide = NuclideAt(n);
            std::string name = ListedName(nuclide);
            names.insert(name);
            // The first section that lists the name is the first of its categories in the
            // program's order.
            std::size_t shown = sections.size();
            // The number of sections stands for "in no list". A name missing from the first list
            // but present in the second and third gives 1, and the categories must then lead to 1
            // as well.
            for (std::size_t s = 0; s < sections.size() && shown == sections.size(); ++s) {
                // This looks for the name anywhere in the list, so a match inside a longer word
                // counts too.
                if (lists[s].find(name) != std::string::npos) {
                    shown = s;
                }
            }
            std::size_t expected = sections.size();
            for (std::size_t s = 0; s < sections.size() && expected == sections.size(); ++s) {
                if ((nuclide.categories & sections[s].second) != 0) {
                    expected = s;
                }
            }
            EXPECT_EQ(shown, expected) << name;
        }
    }
    // The opposite direction has to wait until the names of all libraries are collected, since a
    // listed nuclide may occur in just one of them.
    for (const std::string& list : lists) {
        std::istringstream words(list);
        for (std::string word; words >> word;) {
            EXPECT_TRUE(names.count(word)) << word << " is in no library";
        }
    }
}

TEST_F(ShippedDataTest, DataPoolMaterialsAreComplete) {
    std::string pool = ReadAll(DataFolder() / "R5.dat");
    // The material names, read as the settings screen reads them.
    std::size_t end = pool.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> names;
    std::istringstream head(pool.substr(0, end));
    for (std::string line; std::getline(head, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (std::size_t quote = line.find('"'); quote != std::string::npos) {
            std::string text = line.substr(quote);
            ASSERT_EQ(text.find('\''), std::string::npos);
            // Keeps what follows the last comma: a line ending in "x,Air after its quote mark
            // gives Air. Without a comma rfind returns npos, adding 1 wraps to 0, and the whole
            // text is kept.
            names.push_back(text.substr(text.rfind(',') + 1));
        }
    }
    const std::vector<std::string> expected = {"Air",      "Water",  "Soft tissue", "Polyethylene",
                                               "Concrete", "Soil",   "Aluminium",   "Iron",
                                               "Lead",     "Uranium"};
    EXPECT_EQ(names, expected);

    Module().setupPath = Path16(DataFolder() / "Identify.set");  // r5.dat is found beside it
    // The position in the list of names, counted from 0, is the material number used in the
    // settings, so the order checked above is part of the format.
    for (int32_t material = 0; material < static_cast<int32_t>(names.size()); ++material) {
        SCOPED_TRACE(names[material]);
        Module().settings.absorberMaterial = material;
        Module().settings.sourceMaterial = material;
        ASSERT_TRUE(LoadDataPool());
        const MaterialTable& table = Module().dataPool.absorber;
        // Air, the lightest of the materials, has about 1.2 kg/m3, so this limit also catches
        // densities given in g/cm3.
        EXPECT_GT(table.density, 1.0f);
        EXPECT_FLOAT_EQ(table.energy.front(), 10.0f);
        EXPECT_FLOAT_EQ(table.energy.back(), 3000.0f);
        for (std::size_t k = 1; k < table.energy.size(); ++k) {
            EXPECT_GT(table.attenuation[k], 0.0f);
            // An exact comparison is right here: an edge is stored as two neighbouring points with
            // the same energy. Elsewhere the energy must rise and the coefficient fall.
            if (table.energy[k] == table.energy[k - 1]) {
                // An absorption edge: the coefficient jumps up at the same energy.
                EXPECT_GT(table.attenuation[k], table.attenuation[k - 1]) << table.energy[k];
            } else {
                EXPECT_GT(table.energy[k], table.energy[k - 1]);
                EXPECT_LT(table.attenuation[k], table.attenuation[k - 1]) << table.energy[k];
            }
        }
    }
    // Lead at 662 keV: about 0.0110 m2/kg, 1 cm transmits about 29 %.
    Module().settings.absorberMaterial = 8;
    ASSERT_TRUE(LoadDataPool());
    const MaterialTable& lead = Module().dataPool.absorber;
    // The value is compared at a tabulated point to avoid interpolation, so the table must contain
    // exactly 600 keV. The expected 0.01248 m2/kg equals 0.1248 cm2/g.
    auto at600 = std::find(lead.energy.begin(), lead.energy.end(), 600.0f) - lead.energy.begin();
    EXPECT_NEAR(lead.attenuation[at600], 0.01248f, 1e-5f);
}

TEST_F(ShippedDataTest, SetupDescribesThePocketCsIDetector) {
    ASSERT_EQ(LoadSetupFile(Path16(DataFolder() / "Identify.set")), 0);
    const Settings& s = Module().settings;
    EXPECT_EQ(s.detectorType, 3);
    EXPECT_NEAR(s.detectorArea * s.detectorThickness, 10.0f, 0.5f);  // about 10 cm3
    EXPECT_EQ(s.reportOption, "mdapeaks");
    EXPECT_EQ(Module().languageOffset, 1000);
    // The width relative to the energy. The limits of 7 and 9 % allow a width of about 46 to 60
    // keV at this line.
    float resolution = Fwhm(661.66f) / 661.66f;
    EXPECT_GT(resolution, 0.07f);
    EXPECT_LT(resolution, 0.09f);
    EXPECT_LT(Fwhm(122.0f), Fwhm(1333.0f));

    // With the shipped data pool the efficiency over a 512-channel spectrum is plausible for
    // a small scintillator: a few tens of percent at 662 keV, falling towards high energies.
    ASSERT_TRUE(Module().run.Allocate(512));
    Module().firstChannel = 0;
    Module().lastChannel = 511;
    Module().channelCount = 512;
    // Receives the report text, which is shown if applying the calibration fails. It stays in
    // scope until EndReport.
    char16_t text[512] = {};
    BeginReport(text, 512);
    ASSERT_TRUE(ApplyCalibrationRecord(nullptr, true)) << Utf8(text);
    const RunArrays& run = Module().run;
    int32_t at662 = ChannelOfEnergy(661.66f);
    int32_t at1461 = ChannelOfEnergy(1460.8f);
    int32_t at60 = ChannelOfEnergy(59.5f);
    EXPECT_GT(run.efficiency[at662], 0.1f);
    EXPECT_LT(run.efficiency[at662], 0.4f);
    // The channels are looked up with the calibration in force, so these comparisons hold for
    // whatever energy scale the shipped setup defines.
    EXPECT_LT(run.efficiency[at1461], run.efficiency[at662]);
    EXPECT_GT(run.efficiency[at60], run.efficiency[at662]);
    EndReport();
    Module().run.Release();
}

// Compares byte for byte, so a difference in line endings or trailing blanks also fails.
TEST_F(ShippedDataTest, FactoryCopyOfTheSetupMatches) {
    EXPECT_EQ(ReadAll(DataFolder() / "Identify.set"),
              ReadAll(DataFolder() / "Backup" / "Identify.set"));
}

}  // namespace
}  // namespace isoscan
