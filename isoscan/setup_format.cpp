/*
 * Recognises the key lines of a setup file and walks its parameter section. ReadParameterSection
 * first discards lines up to the marker, then discards the title, and then looks up line after
 * line with FindSetupKey, passing each recognised key and the line after it to the callback.
 * Values stay plain text here, so converting them and deciding what a repeated key means is left
 * to the callback.
 */
#include "isoscan/setup_format.h"

#include <utility>

namespace isoscan {
namespace {

// The colon is part of the text to match, as are the mixed spellings and upper and lower case, so
// changing an entry stops existing setup files from being recognised.
constexpr std::pair<std::string_view, SetupKey> kKeys[] = {
    {"Reportoption:", SetupKey::ReportOption},
    {"Standard_Bibliothek:", SetupKey::StandardLibrary},
    {"Sprache_englisch:", SetupKey::English},
    {"Sprache_russisch:", SetupKey::Russian},
    {"Einheit_Bequerel:", SetupKey::Becquerel},
    {"Peaksuchempfindlichkeit:", SetupKey::Sensitivity},
    {"Temperaturschwankungen:", SetupKey::TemperatureVariation},
    {"Detektorflaeche:", SetupKey::DetectorArea},
    {"Detektordicke:", SetupKey::DetectorThickness},
    {"relative_Efficiency:", SetupKey::RelativeEfficiency},
    {"Detektorfenster_Aluminium:", SetupKey::WindowAluminium},
    {"Detektorfenster_Beryllium:", SetupKey::WindowBeryllium},
    {"Detektorfenster_Eisen:", SetupKey::WindowIron},
    {"Detektorfenster_Germanium:", SetupKey::WindowGermanium},
    {"Abstand_Quelle:", SetupKey::SourceDistance},
    {"FWHM_FWHM1:", SetupKey::Fwhm1},
    {"FWHM_EXP1:", SetupKey::Tail1},
    {"FWHM_Energie1:", SetupKey::Energy1},
    {"FWHM_FWHM2:", SetupKey::Fwhm2},
    {"FWHM_EXP2:", SetupKey::Tail2},
    {"FWHM_Energie2:", SetupKey::Energy2},
    {"Energieeichung_Steigung:", SetupKey::Slope},
    {"Energieeichung_Offset:", SetupKey::Offset},
    {"Energieeichung_Quadrat:", SetupKey::Quadratic},
    {"Kalib1_Kanal:", SetupKey::PointChannel1},
    {"Kalib2_Kanal:", SetupKey::PointChannel2},
    {"Kalib3_Kanal:", SetupKey::PointChannel3},
    {"Kalib1_Energie:", SetupKey::PointEnergy1},
    {"Kalib2_Energie:", SetupKey::PointEnergy2},
    {"Kalib3_Energie:", SetupKey::PointEnergy3},
    {"Detektortyp:", SetupKey::DetectorType},
    {"Detektorangaben_Genauigkeit:", SetupKey::DetectorAccuracy},
    {"Absorber_Genauigkeit:", SetupKey::AbsorberAccuracy},
    {"Quellenmaterial_Nummer:", SetupKey::SourceMaterial},
    {"Quellenmaterial_Dicke:", SetupKey::SourceThickness},
    {"Absorbermaterial_Nummer:", SetupKey::AbsorberMaterial},
    {"Absorbermaterial_Dicke:", SetupKey::AbsorberThickness},
};

}  // namespace

std::optional<SetupKey> FindSetupKey(std::string_view line) {
    for (const auto& [text, key] : kKeys) {
        if (text == line) {
            return key;
        }
    }
    return std::nullopt;
}

bool ReadParameterSection(TextFile& file,
                          const std::function<void(SetupKey, const std::string&)>& take) {
    std::string line;
    bool marker = false;
    // The marker is tested before the read, so once it is found the loop ends without consuming
    // the title line.
    while (!marker && file.ReadLine(line)) {
        marker = line == kParameterMarker;
    }
    if (!marker) {
        return false;
    }
    // The host writes a title line after the marker; it is never a key.
    file.ReadLine(line);
    while (file.ReadLine(line)) {
        // A line that is no key is passed over alone. The value of an unknown key is therefore
        // looked up as a line of its own in the next round.
        if (std::optional<SetupKey> key = FindSetupKey(line)) {
            std::string value;
            if (!file.ReadLine(value)) {
                break;  // a key without its value line at the end of the file
            }
            take(*key, value);
            // Lets the test below see the value too: a value that begins with "$" is still handed
            // over, and then ends the section.
            line = value;
        }
        if (line.starts_with('$')) {
            break;
        }
    }
    return true;
}

}  // namespace isoscan
