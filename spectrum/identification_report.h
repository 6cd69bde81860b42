#pragma once

// Reading the identification library's report (the English one): the two
// lines of every nuclide listed after "*** identified nuclides ***", in
// report order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::spectrum {

// The categories a nuclide is sorted into (from the category file).
enum Category : int {
    kNotCategorised = 0,
    kNuclear = 1,
    kMedical = 2,
    kIndustrial = 3,
    kNatural = 4,
};
inline constexpr int kCategoryCount = 5;

// How sure the library is of a nuclide, as its second line says.
enum class Certainty { kCertain, kUncertain, kVeryUncertain };

inline constexpr size_t kNuclideNameLimit = 9;
inline constexpr uint8_t kUnreadableRemarks = 255;

struct IdentifiedNuclide {
    std::u16string name;     // without spaces ("U 235" is "U235"), at most 9 characters
    double activity = 0;     // the first number after the name
    double secondValue = 0;  // the second, 0 when it is not a plain number
    uint8_t foundLines = 0;  // lines of the nuclide found in the spectrum
    uint8_t libraryLines = 0;
    // The ")" after the peak list of the second line: its numbered remarks;
    // kUnreadableRemarks when the second line cannot be read.
    uint8_t remarkCount = 0;
    // The peak when the list in parentheses holds one; -1 for several or an
    // unreadable second line; 0 without a list.
    int32_t singlePeak = 0;
    Certainty certainty = Certainty::kCertain;
    int category = kNotCategorised;

    bool operator==(const IdentifiedNuclide&) const = default;
};

// The nuclides of the report; none when it has no "*** identified nuclides
// ***" section (a report in another language, or one cut short before it).
// Names holding "Bg" are left out.
std::vector<IdentifiedNuclide> ParseIdentifiedNuclides(std::u16string_view report);

// "certain", "uncertain" or "very uncertain", for the log.
const char* CertaintyText(Certainty certainty);

// The report from its first "E=" on (the lines before name the library, the
// setup and the nuclide library); the whole report when it has none.
std::u16string_view FromCalibrationLine(std::u16string_view report);

}  // namespace qarn::spectrum
