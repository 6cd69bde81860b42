/*
 * Turns spectrum text into a SpectrumFile and prepares it for the library. ParseSpectrumText hands
 * this system's own files to the program's reader; other text is split into sections by key, from
 * which counts, times, names and calibration are read in turn. Missing or malformed counts or
 * times throw SpectrumFileError, while an unusable calibration just leaves the field empty.
 * RebinnedForTheInstrument and CalibrationRecordOf then work on the parsed result, and a rebinned
 * spectrum carries a calibration that matches its new channels.
 */
#include "tools/isoscan/spe_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>

#include "platform/text/text8.h"
#include "spectrum/spectrum_file.h"

namespace isoscan_tool {
namespace {

constexpr std::size_t kInstrumentChannels = 512;
constexpr std::size_t kRebinFrom = 1000;
// Energies in keV of the two points that CalibrationRecordOf gives for a linear calibration.
constexpr double kHighLine = 1408.0;
constexpr double kLowLine = 344.28;

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The words are views into the line, so the text behind it must outlive them. A blank line gives
// no words.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            return words;
        }
        std::size_t end = line.find_first_of(" \t", at);
        words.push_back(line.substr(at, end - at));
        if (end == std::string_view::npos) {
            return words;
        }
        at = end;
    }
}

std::optional<double> Number(std::string_view word) {
    // strtod accepts the exponent forms of the SPE writers ("0.000000E+000").
    std::string text(word);
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The whole word must be consumed, so "12x" is no number. The empty word needs its own test
    // because strtod stops at its end too; the finite test drops "inf", "nan" and overflowing
    // values.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

struct Line {
    std::size_t number;  // from 1
    std::string_view text;
};

// Value lines of every key, the key in upper case; the first occurrence of a key counts.
using Sections = std::map<std::string, std::vector<Line>>;

// The sections hold views into the text, which must stay alive and unchanged as long as they are
// used. Lines before the first key are dropped; blank lines inside a section are kept, so a blank
// first line counts as that section's first line.
Sections SplitSections(const std::string& text) {
    Sections sections;
    std::vector<Line>* current = nullptr;
    std::size_t number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Trimming also removes the carriage return of CRLF files, without which no key line would
        // end in a colon.
        std::string_view line = Trimmed(std::string_view(text).substr(at, end - at));
        ++number;
        at = end + 1;
        if (line.size() > 2 && line.front() == '$' && line.back() == ':') {
            std::string key(line);
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            auto [entry, added] = sections.try_emplace(key);
            // A repeated key sets no current section, so its lines are skipped instead of being
            // appended to the first one. The pointer stays good while keys are added because a
            // std::map does not move its entries.
            current = added ? &entry->second : nullptr;
        } else if (current != nullptr) {
            current->push_back({number, line});
        }
    }
    return sections;
}

std::string At(std::size_t line) {
    return "line " + std::to_string(line);
}

// Reads the range line and then exactly as many counts as it announces, spread over the lines in
// any way: "0 1023" asks for 1024. Too few or too many counts are an error, so a truncated file is
// not taken for a short spectrum.
void ReadCounts(const std::vector<Line>& lines, SpectrumFile& spectrum) {
    if (lines.empty()) {
        throw SpectrumFileError("$DATA: has no channel range line");
    }
    const std::vector<std::string_view> range = Words(lines[0].text);
    std::optional<double> first = range.size() == 2 ? Number(range[0]) : std::nullopt;
    std::optional<double> last = range.size() == 2 ? Number(range[1]) : std::nullopt;
    // Channel numbers beyond an int are no channels (and would not convert).
    if (!first || !last || *first < 0 || *last < *first || *first != std::floor(*first) ||
        *last != std::floor(*last) || *last > std::numeric_limits<int32_t>::max() ||
        *last - *first + 1 > 1e6) {
        throw SpectrumFileError(At(lines[0].number) +
                                ": the line after $DATA: must give the first and the last "
                                "channel, such as \"0 1023\"");
    }
    const auto expected = static_cast<std::size_t>(*last - *first + 1);
    spectrum.counts.reserve(expected);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        for (std::string_view word : Words(lines[i].text)) {
            uint64_t value = 0;
            auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
            // Counts are plain unsigned integers: a sign, a decimal point or a value above
            // 4294967295 is refused rather than cut to fit.
            if (error != std::errc() || end != word.data() + word.size() ||
                value > std::numeric_limits<uint32_t>::max()) {
                throw SpectrumFileError(At(lines[i].number) + ": \"" + std::string(word) +
                                        "\" is not a channel count");
            }
            if (spectrum.counts.size() == expected) {
                throw SpectrumFileError(At(lines[i].number) + ": more counts than channels " +
                                        std::to_string(static_cast<int64_t>(*first)) + " to " +
                                        std::to_string(static_cast<int64_t>(*last)));
            }
            spectrum.counts.push_back(static_cast<uint32_t>(value));
        }
    }
    if (spectrum.counts.size() != expected) {
        throw SpectrumFileError("$DATA: announces " + std::to_string(expected) +
                                " channels but holds " + std::to_string(spectrum.counts.size()) +
                                " counts");
    }
}

void ReadTimes(const std::vector<Line>& lines, SpectrumFile& spectrum) {
    std::vector<std::string_view> words =
        lines.empty() ? std::vector<std::string_view>{} : Words(lines[0].text);
    std::optional<double> live = words.empty() ? std::nullopt : Number(words[0]);
    // A single time serves as both live and real time. A second word that is present but not a
    // number is an error and does not fall back to the live time.
    std::optional<double> real = words.size() > 1 ? Number(words[1]) : live;
    if (!live || !real || *live < 0 || *real < 0) {
        throw SpectrumFileError(
            "$MEAS_TIM: must give the live time (and the real time) in "
            "seconds");
    }
    spectrum.liveTime = static_cast<float>(*live);
    spectrum.realTime = static_cast<float>(*real);
}

// Up to three coefficients from one line; nothing when the line does not start with numbers.
std::optional<EnergyCalibration> Coefficients(std::string_view line, std::size_t count) {
    std::vector<std::string_view> words = Words(line);
    std::vector<double> values;
    // Reading stops at the first word that is no number, so a unit behind the coefficients does no
    // harm: "0 1.5 keV" gives offset 0 and slope 1.5.
    for (std::size_t i = 0; i < words.size() && values.size() < std::min<std::size_t>(count, 3);
         ++i) {
        std::optional<double> value = Number(words[i]);
        if (!value) {
            break;
        }
        values.push_back(*value);
    }
    // The slope must not be zero because CalibrationRecordOf divides by it when there is no
    // quadratic term.
    if (values.size() < 2 || values[1] == 0.0) {
        return std::nullopt;  // absent, or the all-zero line of an uncalibrated file
    }
    return EnergyCalibration{values[0], values[1], values.size() > 2 ? values[2] : 0.0};
}

std::optional<EnergyCalibration> ReadCalibration(const Sections& sections) {
    // ORTEC files state the number of coefficients first.
    if (auto mca = sections.find("$MCA_CAL:"); mca != sections.end() && mca->second.size() >= 2) {
        std::optional<double> count = Number(Trimmed(mca->second[0].text));
        if (count && *count >= 2) {
            // More than three coefficients are read as three (a count of 1e63 too).
            const auto coefficients = static_cast<std::size_t>(std::min(*count, 3.0));
            // A stated count of 2 leaves a third number on the line unread. When the line gives no
            // usable calibration, the $ENER_FIT: section is tried next.
            if (auto found = Coefficients(mca->second[1].text, coefficients)) {
                return found;
            }
        }
    }
    if (auto fit = sections.find("$ENER_FIT:"); fit != sections.end() && !fit->second.empty()) {
        return Coefficients(fit->second[0].text, 3);
    }
    return std::nullopt;
}

std::string FirstLine(const Sections& sections, const char* key) {
    auto found = sections.find(key);
    return found == sections.end() || found->second.empty() ? std::string()
                                                            : std::string(found->second[0].text);
}

SpectrumFile ParseOwnFile(const std::string& text) {
    qarn::spectrum::SpectrumRecord record;
    const qarn::spectrum::SpectrumFileReading reading =
        qarn::spectrum::ParseSpectrumFile(text, record, u"");
    if (!reading.ok) {
        throw SpectrumFileError(reading.error);
    }
    // A negative time here means that the file gave none.
    if (record.accumulationTime < 0) {
        throw SpectrumFileError("no $MEAS_TIM: section: the measurement time is unknown");
    }
    SpectrumFile spectrum;
    spectrum.identity = qarn::platform::ToText8(reading.instrumentName);
    spectrum.date = qarn::platform::ToText8(record.dateText);
    spectrum.liveTime = static_cast<float>(record.accumulationTime);
    // The record has one time, which fills both fields.
    spectrum.realTime = spectrum.liveTime;
    const auto counts = record.Counts();
    spectrum.counts.assign(counts.begin(), counts.end());
    if (reading.calibration && reading.calibration->b != 0.0) {
        spectrum.calibration =
            EnergyCalibration{reading.calibration->a, reading.calibration->b, 0.0};
    }
    return spectrum;
}

}  // namespace

bool IsOwnSpectrumText(const std::string& text) {
    // Only the first 64 characters are searched, so the key has to lie whole within them. A file
    // with the key further down goes through the general parser, which still takes its identity
    // from that section.
    std::string head = text.substr(0, 64);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return head.find("$SPX_240_ID:") != std::string::npos;
}

// This system's own files are read by the program's reader, as the program reads them.
SpectrumFile ParseSpectrumText(const std::string& text) {
    if (IsOwnSpectrumText(text)) {
        return ParseOwnFile(text);
    }
    const Sections sections = SplitSections(text);
    auto data = sections.find("$DATA:");
    // Sections are looked up in upper case, as SplitSections stores them.
    if (data == sections.end()) {
        throw SpectrumFileError("no $DATA: section: not a spectrum file");
    }
    SpectrumFile spectrum;
    ReadCounts(data->second, spectrum);
    auto times = sections.find("$MEAS_TIM:");
    if (times == sections.end()) {
        throw SpectrumFileError("no $MEAS_TIM: section: the measurement time is unknown");
    }
    ReadTimes(times->second, spectrum);
    spectrum.identity = FirstLine(sections, "$SPEC_ID:");
    if (spectrum.identity.empty()) {
        spectrum.identity = FirstLine(sections, "$SPX_240_ID:");
    }
    spectrum.date = FirstLine(sections, "$DATE_MEA:");
    spectrum.calibration = ReadCalibration(sections);
    return spectrum;
}

SpectrumFile ReadSpectrumFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SpectrumFileError("cannot open the file");
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        throw SpectrumFileError("cannot read the file");
    }
    return ParseSpectrumText(text.str());
}

SpectrumFile RebinnedForTheInstrument(const SpectrumFile& spectrum) {
    const std::size_t n = spectrum.counts.size();
    if (n < kRebinFrom) {
        return spectrum;
    }
    // Rounded up, so that the last old channel still falls within the 512 new ones. 1024 channels
    // give k = 2 and fill them all; 1025 give k = 3 and fill 342, and the rest stay zero.
    const std::size_t k = (n + kInstrumentChannels - 1) / kInstrumentChannels;
    SpectrumFile rebinned = spectrum;
    rebinned.counts.assign(kInstrumentChannels, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Summed in 64 bits and capped, so that a full channel stays at the maximum instead of
        // wrapping round to a small count.
        uint64_t sum = static_cast<uint64_t>(rebinned.counts[i / k]) + spectrum.counts[i];
        rebinned.counts[i / k] =
            static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
    }
    if (spectrum.calibration) {
        // New channel j gathers old channels k j ... k j + k - 1, centred at k j + (k - 1) / 2.
        const EnergyCalibration& c = *spectrum.calibration;
        const double h = (static_cast<double>(k) - 1.0) / 2.0;
        const auto kd = static_cast<double>(k);
        // This is the old polynomial taken at k j + h and sorted by powers of j. With k = 2, h is
        // 0.5, so offset 0 and slope 1.5 become offset 0.75 and slope 3: new channel 0 lies midway
        // between old channels 0 and 1.
        rebinned.calibration =
            EnergyCalibration{c.offset + c.slope * h + c.quadratic * h * h,
                              kd * c.slope + 2.0 * kd * c.quadratic * h, c.quadratic * kd * kd};
    }
    return rebinned;
}

CalibrationRecord CalibrationRecordOf(const SpectrumFile& spectrum) {
    // Value initialisation zeroes the fields that a kind does not set.
    CalibrationRecord record{};
    record.status = 1;
    if (!spectrum.calibration) {
        record.kind = 0;
        return record;
    }
    const EnergyCalibration& c = *spectrum.calibration;
    if (c.quadratic != 0.0) {
        record.kind = -1;
        record.slope = static_cast<float>(c.slope);
        record.offset = static_cast<float>(c.offset);
        record.quadratic = static_cast<float>(c.quadratic);
        return record;
    }
    record.kind = 2;
    // The linear calibration solved for the channel: with offset 0 and slope 3 the points lie at
    // about 469.33 and 114.76. Channels stay fractional and may lie outside the spectrum, since
    // they only fix the line.
    record.channel1 = static_cast<float>((kHighLine - c.offset) / c.slope);
    record.energy1 = static_cast<float>(kHighLine);
    record.channel2 = static_cast<float>((kLowLine - c.offset) / c.slope);
    record.energy2 = static_cast<float>(kLowLine);
    return record;
}

}  // namespace isoscan_tool
