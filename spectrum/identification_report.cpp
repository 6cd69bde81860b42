/*
 * Finds the nuclide section in the report text and turns each pair of lines after it into one
 * IdentifiedNuclide. ParseIdentifiedNuclides walks the pairs and ParseEntry splits each one,
 * stopping the walk when it finds no name. Fields that cannot be read get fallback values such as
 * 0, 255 or -1, so one odd field does not lose the nuclide. Nothing is kept between calls, and the
 * names are copies that may outlive the report.
 */
#include "spectrum/identification_report.h"

#include <algorithm>
#include <limits>

#include "link/reply_fields.h"
#include "state/settings_file.h"

namespace qarn::spectrum {

namespace {

constexpr std::u16string_view kSection = u"*** identified nuclides ***";
constexpr std::u16string_view kLineEnd = u"\r\n";
constexpr std::u16string_view kEmptyLine = u"\r\n\r\n";
constexpr std::u16string_view kNameEnd = u", ";
constexpr std::u16string_view kFirstLineEnd = u",\r\n";
constexpr std::u16string_view kVeryUncertain = u" very uncertain ";
constexpr std::u16string_view kUncertain = u" uncertain ";
constexpr size_t npos = std::u16string_view::npos;

std::u16string WithoutSpaces(std::u16string_view text) {
    std::u16string result(text);
    result.erase(std::remove(result.begin(), result.end(), u' '), result.end());
    return result;
}

// Numbers are ASCII; anything else makes the text no number.
std::string Narrow(std::u16string_view text) {
    std::string narrow;
    // A foreign character is replaced, not dropped: dropping one between two digits would join
    // them into a different number.
    for (char16_t c : text)
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
    return narrow;
}

// The number at the start of the text, as atof reads it.
double LeadingNumber(std::u16string_view text) {
    return state::ParseLeadingDecimal(Narrow(text));
}

// The text when all of it is one number; else 0.
double PlainNumber(std::u16string_view text) {
    return link::ParseDecimal(Narrow(text)).value_or(0);
}

// Limits the value before the cast, since converting a double outside the range of uint8_t is
// undefined. 2.9 gives 2 and 300 gives 255.
uint8_t Small(double value) {
    if (!(value > 0))  // NaN too
        return 0;
    return static_cast<uint8_t>(std::min(value, 255.0));
}

// A peak's number; -1, as for an unreadable list, when it is no int.
int32_t PeakNumber(double value) {
    // Written as a negated range test so that NaN, which fails both comparisons, also gives -1.
    if (!(value >= std::numeric_limits<int32_t>::min() &&
          value <= std::numeric_limits<int32_t>::max()))
        return -1;
    return static_cast<int32_t>(value);
}

// One entry: the text of its two lines.
std::optional<IdentifiedNuclide> ParseEntry(std::u16string_view entry) {
    const size_t nameEnd = entry.find(kNameEnd);
    if (nameEnd == npos)
        return std::nullopt;
    IdentifiedNuclide nuclide;
    nuclide.name = WithoutSpaces(entry.substr(0, nameEnd));

    const size_t firstNumber = nameEnd + kNameEnd.size();
    // In "U 235, 12.5 3.1 x" the name ends at the comma, 12.5 is the activity and 3.1 the second
    // value. The first number may have text after it; the second must be a number as a whole.
    const size_t firstSpace = entry.find(u' ', firstNumber);
    if (firstSpace != npos) {
        nuclide.activity = LeadingNumber(entry.substr(firstNumber, firstSpace - firstNumber));
        const size_t secondEnd = entry.find(u' ', firstSpace + 1);
        nuclide.secondValue = PlainNumber(
            entry.substr(firstSpace + 1, secondEnd == npos ? npos : secondEnd - firstSpace - 1));
    }

    // The first line has to end in a comma before its line break. Without that the second line
    // cannot be located: the remark count and peak get their unreadable marks and both line counts
    // stay 0.
    const size_t lineEnd = entry.find(kFirstLineEnd, firstNumber);
    if (lineEnd == npos) {
        nuclide.remarkCount = kUnreadableRemarks;
        nuclide.singlePeak = -1;
    } else {
        std::u16string_view second = entry.substr(lineEnd + kFirstLineEnd.size());
        // For " 3 / 5 (7) 1) 2)" this branch finds 3 lines of 5, the single peak 7 and two
        // remarks; a list "(7, 9)" would give peak -1.
        const size_t slash = second.find(u'/');
        if (slash != npos) {
            nuclide.foundLines = Small(LeadingNumber(WithoutSpaces(second.substr(0, slash))));
            size_t at = slash + 1;
            if (at < second.size() && second[at] == u' ')
                ++at;
            const size_t space = second.find(u' ', at);
            // A space must end the library count; without one, that count, the peak and the
            // remarks keep their 0.
            if (space != npos) {
                nuclide.libraryLines = Small(LeadingNumber(second.substr(at, space - at)));
                std::u16string_view rest = second.substr(space);
                const size_t open = rest.find(u'(');
                if (open != npos) {
                    const size_t close = rest.find(u')', open);
                    const std::u16string_view peaks =
                        rest.substr(open + 1, close == npos ? npos : close - open - 1);
                    nuclide.singlePeak =
                        peaks.find(u',') != npos ? -1 : PeakNumber(LeadingNumber(peaks));
                    // Moves past the list so that its own closing parenthesis is not counted as a
                    // remark. An unclosed list leaves nothing to count.
                    rest = close == npos ? std::u16string_view() : rest.substr(close + 1);
                }
                nuclide.remarkCount =
                    Small(static_cast<double>(std::count(rest.begin(), rest.end(), u')')));
            }
        }
    }
    const std::u16string_view second =
        lineEnd == npos ? entry : entry.substr(lineEnd + kFirstLineEnd.size());
    // The longer phrase is tested first because it contains the shorter one; in the other order,
    // very uncertain nuclides would be reported as uncertain.
    if (second.find(kVeryUncertain) != npos)
        nuclide.certainty = Certainty::kVeryUncertain;
    else if (second.find(kUncertain) != npos)
        nuclide.certainty = Certainty::kUncertain;
    return nuclide;
}

}  // namespace

std::vector<IdentifiedNuclide> ParseIdentifiedNuclides(std::u16string_view report) {
    std::vector<IdentifiedNuclide> nuclides;
    const size_t section = report.find(kSection);
    if (section == npos)
        return nuclides;
    // The entries begin after the first empty line that follows the section title.
    const size_t empty = report.find(kEmptyLine, section);
    if (empty == npos)
        return nuclides;
    size_t at = empty + kEmptyLine.size();
    for (;;) {
        const size_t first = report.find(kLineEnd, at);
        if (first == npos)
            break;
        const size_t second = report.find(kLineEnd, first + kLineEnd.size());
        // A pair counts only when its second line is ended too, so an entry cut off at the end of
        // the report is dropped.
        if (second == npos)
            break;
        // The text keeps the line break between the two lines, which ParseEntry needs to split
        // them, but not the one after the second.
        std::optional<IdentifiedNuclide> nuclide = ParseEntry(report.substr(at, second - at));
        if (!nuclide)
            break;
        // Tested on the full name before it is cut to 9 characters, so a "Bg" further along still
        // excludes the entry. The walk goes on after it.
        if (nuclide->name.find(u"Bg") == std::u16string::npos) {
            nuclide->name.resize(std::min(nuclide->name.size(), kNuclideNameLimit));
            nuclides.push_back(std::move(*nuclide));
        }
        at = second + kLineEnd.size();
    }
    return nuclides;
}

const char* CertaintyText(Certainty certainty) {
    switch (certainty) {
        case Certainty::kCertain:
            return "certain";
        case Certainty::kUncertain:
            return "uncertain";
        case Certainty::kVeryUncertain:
            return "very uncertain";
    }
    return "";
}

// The result is a view into the caller's text, which has to outlive it.
std::u16string_view FromCalibrationLine(std::u16string_view report) {
    const size_t at = report.find(u"E=");
    return at == npos ? report : report.substr(at);
}

}  // namespace qarn::spectrum
