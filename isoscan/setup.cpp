/*
 * Reads the setup file into the shared module state: detector settings, calibration values,
 * library name and report language. The section reader hands over one key and its text at a time,
 * and StoreValue converts the text and puts it into the matching field. The language is settled
 * after the whole section has been read, because two separate keys decide it. Loading does not
 * reset settings or calibration first, so a key that the file leaves out keeps its earlier value.
 */
#include "isoscan/setup.h"

#include <string_view>

#include "isoscan/setup_format.h"
#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

// Compared as a whole and with case: another spelling such as "#true#" counts as false.
constexpr std::string_view kTrue = "#TRUE#";
constexpr std::size_t kStandardLibraryNameLength = 100;

// Collects the two language keys during the read. The seen flags tell a key set to false from a
// key that is absent, which matters when the offset is chosen.
struct Language {
    bool englishSeen = false;
    bool russianSeen = false;
    bool english = false;
    bool russian = false;
};

void StoreValue(SetupKey key, const std::string& value, Language& language) {
    ModuleState& module = Module();
    Settings& s = module.settings;
    CalibrationRecord& c = module.calibration;
    // Parses as a decimal and then narrows to float, the type of the fields.
    auto real = [&](float& field) { field = static_cast<float>(LeadingDecimal(value)); };
    auto whole = [&](int32_t& field) { field = LeadingInteger(value); };
    switch (key) {
        case SetupKey::ReportOption:
            // The word in its double quotes; other lengths leave the option alone.
            if (value.size() >= 2 && value.size() <= 19) {
                // Drops the first and last character without checking that they are quotation
                // marks: "output" with its quotes has 8 characters and leaves 6. The length limits
                // allow a word of 0 to 17 characters.
                s.reportOption = value.substr(1, value.size() - 2);
            }
            return;
        case SetupKey::StandardLibrary:
            // Cut after conversion, so the limit of 100 counts UTF-16 units and not bytes of the
            // file.
            module.standardLibraryName = FromAnsi(value).substr(0, kStandardLibraryNameLength);
            return;
        case SetupKey::English:
            language.englishSeen = true;
            language.english = value == kTrue;
            return;
        case SetupKey::Russian:
            language.russianSeen = true;
            language.russian = value == kTrue;
            return;
        case SetupKey::Becquerel:
            s.becquerel = value == kTrue;
            return;
        case SetupKey::Sensitivity:
            return real(s.sensitivity);
        case SetupKey::TemperatureVariation:
            return real(s.temperatureVariation);
        case SetupKey::DetectorArea:
            return real(s.detectorArea);
        case SetupKey::DetectorThickness:
            return real(s.detectorThickness);
        case SetupKey::RelativeEfficiency:
            return real(s.relativeEfficiency);
        case SetupKey::WindowAluminium:
            return real(s.windowAluminium);
        case SetupKey::WindowBeryllium:
            return real(s.windowBeryllium);
        case SetupKey::WindowIron:
            return real(s.windowIron);
        case SetupKey::WindowGermanium:
            return real(s.windowGermanium);
        case SetupKey::SourceDistance:
            return real(s.sourceDistance);
        case SetupKey::Fwhm1:
            return real(s.fwhm1);
        case SetupKey::Tail1:
            return real(s.tail1);
        case SetupKey::Energy1:
            return real(s.energy1);
        case SetupKey::Fwhm2:
            return real(s.fwhm2);
        case SetupKey::Tail2:
            return real(s.tail2);
        case SetupKey::Energy2:
            return real(s.energy2);
        // From here to the third point energy the values go into the calibration record, not into
        // the settings, so loading a setup replaces the calibration in force.
        case SetupKey::Slope:
            return real(c.slope);
        case SetupKey::Offset:
            return real(c.offset);
        case SetupKey::Quadratic:
            return real(c.quadratic);
        case SetupKey::PointChannel1:
            return real(c.channel1);
        case SetupKey::PointChannel2:
            return real(c.channel2);
        case SetupKey::PointChannel3:
            return real(c.channel3);
        case SetupKey::PointEnergy1:
            return real(c.energy1);
        case SetupKey::PointEnergy2:
            return real(c.energy2);
        case SetupKey::PointEnergy3:
            return real(c.energy3);
        case SetupKey::DetectorType:
            return whole(s.detectorType);
        case SetupKey::DetectorAccuracy:
            return real(s.detectorAccuracy);
        case SetupKey::AbsorberAccuracy:
            return real(s.absorberAccuracy);
        case SetupKey::SourceMaterial:
            return whole(s.sourceMaterial);
        case SetupKey::SourceThickness:
            return real(s.sourceThickness);
        case SetupKey::AbsorberMaterial:
            return whole(s.absorberMaterial);
        case SetupKey::AbsorberThickness:
            return real(s.absorberThickness);
    }
}

}  // namespace

int32_t LoadSetupFile(const std::u16string& path) {
    std::optional<TextFile> file = TextFile::Open(path);
    if (!file) {
        // Returned before the module state is touched: a failed open leaves the previous setup
        // fully in place.
        return 3;
    }
    ModuleState& module = Module();
    module.setupPath = path;
    // Cleared so that a file without this key does not inherit the library name of the setup
    // loaded before.
    module.standardLibraryName.clear();
    Language language;
    ReadParameterSection(
        *file, [&](SetupKey key, const std::string& value) { StoreValue(key, value, language); });
    // A file that names neither language keeps the current one. If at least one key is present,
    // English wins over Russian, and with neither true the offset is 0, which means German.
    if (language.englishSeen || language.russianSeen) {
        module.languageOffset = language.english ? 1000 : language.russian ? 2000 : 0;
    }
    return 0;
}

void LoadDefaultSetupIfNone() {
    ModuleState& module = Module();
    if (module.setupPath.empty()) {
        // If the file is not found in the folder, the plain joined path is tried. The return code
        // is not needed: after a failed open the path stays empty, which callers test, and the
        // next call tries again.
        LoadSetupFile(FindInFolder(module.programFolder, u"identify.set")
                          .value_or(module.programFolder + u"identify.set"));
    }
}

}  // namespace isoscan
