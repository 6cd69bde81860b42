#include "isoscan/setup.h"

#include <string_view>
#include <variant>

#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

constexpr std::string_view kMarker = "$IDENTIFY_PARAMETER:";
constexpr std::string_view kTrue = "#TRUE#";
constexpr std::size_t kStandardLibraryNameLength = 100;

enum class Special { ReportOption, StandardLibrary, English, Russian };

struct Key {
    std::string_view text;
    std::variant<float Settings::*, int32_t Settings::*, bool Settings::*,
                 float CalibrationRecord::*, Special>
        target;
};

const Key kKeys[] = {
    {"Reportoption:", Special::ReportOption},
    {"Standard_Bibliothek:", Special::StandardLibrary},
    {"Sprache_englisch:", Special::English},
    {"Sprache_russisch:", Special::Russian},
    {"Einheit_Bequerel:", &Settings::becquerel},
    {"Peaksuchempfindlichkeit:", &Settings::sensitivity},
    {"Temperaturschwankungen:", &Settings::temperatureVariation},
    {"Detektorflaeche:", &Settings::detectorArea},
    {"Detektordicke:", &Settings::detectorThickness},
    {"relative_Efficiency:", &Settings::relativeEfficiency},
    {"Detektorfenster_Aluminium:", &Settings::windowAluminium},
    {"Detektorfenster_Beryllium:", &Settings::windowBeryllium},
    {"Detektorfenster_Eisen:", &Settings::windowIron},
    {"Detektorfenster_Germanium:", &Settings::windowGermanium},
    {"Abstand_Quelle:", &Settings::sourceDistance},
    {"FWHM_FWHM1:", &Settings::fwhm1},
    {"FWHM_EXP1:", &Settings::tail1},
    {"FWHM_Energie1:", &Settings::energy1},
    {"FWHM_FWHM2:", &Settings::fwhm2},
    {"FWHM_EXP2:", &Settings::tail2},
    {"FWHM_Energie2:", &Settings::energy2},
    {"Energieeichung_Steigung:", &CalibrationRecord::slope},
    {"Energieeichung_Offset:", &CalibrationRecord::offset},
    {"Energieeichung_Quadrat:", &CalibrationRecord::quadratic},
    {"Kalib1_Kanal:", &CalibrationRecord::channel1},
    {"Kalib2_Kanal:", &CalibrationRecord::channel2},
    {"Kalib3_Kanal:", &CalibrationRecord::channel3},
    {"Kalib1_Energie:", &CalibrationRecord::energy1},
    {"Kalib2_Energie:", &CalibrationRecord::energy2},
    {"Kalib3_Energie:", &CalibrationRecord::energy3},
    {"Detektortyp:", &Settings::detectorType},
    {"Detektorangaben_Genauigkeit:", &Settings::detectorAccuracy},
    {"Absorber_Genauigkeit:", &Settings::absorberAccuracy},
    {"Quellenmaterial_Nummer:", &Settings::sourceMaterial},
    {"Quellenmaterial_Dicke:", &Settings::sourceThickness},
    {"Absorbermaterial_Nummer:", &Settings::absorberMaterial},
    {"Absorbermaterial_Dicke:", &Settings::absorberThickness},
};

const Key* FindKey(std::string_view line) {
    for (const Key& key : kKeys) {
        if (key.text == line) {
            return &key;
        }
    }
    return nullptr;
}

struct Language {
    bool englishSeen = false;
    bool russianSeen = false;
    bool english = false;
    bool russian = false;
};

void StoreValue(const Key& key, const std::string& value, Language& language) {
    ModuleState& module = Module();
    struct Visitor {
        ModuleState& module;
        const std::string& value;
        Language& language;
        void operator()(float Settings::*field) const {
            module.settings.*field = static_cast<float>(LeadingDecimal(value));
        }
        void operator()(int32_t Settings::*field) const {
            module.settings.*field = LeadingInteger(value);
        }
        void operator()(bool Settings::*field) const { module.settings.*field = value == kTrue; }
        void operator()(float CalibrationRecord::*field) const {
            module.calibration.*field = static_cast<float>(LeadingDecimal(value));
        }
        void operator()(Special special) const {
            switch (special) {
                case Special::ReportOption:
                    // The word in its double quotes; other lengths leave the option alone.
                    if (value.size() >= 2 && value.size() <= 19) {
                        module.settings.reportOption = value.substr(1, value.size() - 2);
                    }
                    break;
                case Special::StandardLibrary:
                    module.standardLibraryName =
                        FromAnsi(value).substr(0, kStandardLibraryNameLength);
                    break;
                case Special::English:
                    language.englishSeen = true;
                    language.english = value == kTrue;
                    break;
                case Special::Russian:
                    language.russianSeen = true;
                    language.russian = value == kTrue;
                    break;
            }
        }
    };
    std::visit(Visitor{module, value, language}, key.target);
}

}  // namespace

int32_t LoadSetupFile(const std::u16string& path) {
    std::optional<TextFile> file = TextFile::Open(path);
    if (!file) {
        return 3;
    }
    ModuleState& module = Module();
    module.setupPath = path;
    module.standardLibraryName.clear();

    std::string line;
    bool marker = false;
    while (!marker && file->ReadLine(line)) {
        marker = line == kMarker;
    }
    if (!marker) {
        return 0;
    }
    // The host writes a title line after the marker; it is never a key.
    file->ReadLine(line);

    Language language;
    while (file->ReadLine(line)) {
        if (const Key* key = FindKey(line)) {
            std::string value;
            if (!file->ReadLine(value)) {
                break;  // a key without its value line at the end of the file
            }
            StoreValue(*key, value, language);
            line = value;
        }
        if (line.starts_with('$')) {
            break;
        }
    }
    if (language.englishSeen || language.russianSeen) {
        module.languageOffset = language.english ? 1000 : language.russian ? 2000 : 0;
    }
    return 0;
}

void LoadDefaultSetupIfNone() {
    ModuleState& module = Module();
    if (module.setupPath.empty()) {
        LoadSetupFile(FindInFolder(module.programFolder, u"identify.set")
                          .value_or(module.programFolder + u"identify.set"));
    }
}

}  // namespace isoscan
