// The setup file's format: its parameter section and the keys the library reads from it.
// Shared by the library's setup reader and the tools that check a setup before they use it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "isoscan/text.h"

namespace isoscan {

constexpr std::string_view kParameterMarker = "$IDENTIFY_PARAMETER:";

enum class SetupKey {
    ReportOption,
    StandardLibrary,
    English,
    Russian,
    Becquerel,
    Sensitivity,
    TemperatureVariation,
    DetectorArea,
    DetectorThickness,
    RelativeEfficiency,
    WindowAluminium,
    WindowBeryllium,
    WindowIron,
    WindowGermanium,
    SourceDistance,
    Fwhm1,
    Tail1,
    Energy1,
    Fwhm2,
    Tail2,
    Energy2,
    Slope,
    Offset,
    Quadratic,
    PointChannel1,
    PointChannel2,
    PointChannel3,
    PointEnergy1,
    PointEnergy2,
    PointEnergy3,
    DetectorType,
    DetectorAccuracy,
    AbsorberAccuracy,
    SourceMaterial,
    SourceThickness,
    AbsorberMaterial,
    AbsorberThickness,
};

// The key a line is ("Detektorflaeche:"), compared exactly; nothing for any other line.
std::optional<SetupKey> FindSetupKey(std::string_view line);

// Reads the parameter section as the library does: everything before the marker line is
// skipped, the line after it is a title and never a key, and each key takes the next line as
// its value; the section ends with the file or after a line that begins with "$". `take` gets
// every key with its value line. False when the file has no parameter section.
bool ReadParameterSection(TextFile& file,
                          const std::function<void(SetupKey, const std::string&)>& take);

}  // namespace isoscan
