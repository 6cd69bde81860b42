#include "spectrum/spectrum_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

#include "link/text_format.h"
#include "platform/text/text8.h"
#include "spectrum/calibration.h"
#include "spectrum/setup_file.h"

namespace qarn::spectrum {

namespace {

constexpr const char* kLineEnd = "\r\n";

// Only ASCII letters change, so positions in the lowered text are those of the original.
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

void AddLine(std::string& text, std::string_view line) {
    text.append(line);
    text.append(kLineEnd);
}

// A decimal integer as the C library reads one: leading blanks, then digits;
// nothing read gives 0. Limited to 32 bits.
int64_t LeadingInteger(std::string_view text) {
    const std::string copy(text);
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    return std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<uint32_t>::max());
}

int32_t LeadingInt32(std::string_view text) {
    return static_cast<int32_t>(std::clamp<int64_t>(LeadingInteger(text),
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Counts are never negative.
uint32_t LeadingCount(std::string_view text) {
    return static_cast<uint32_t>(std::max<int64_t>(LeadingInteger(text), 0));
}

double LeadingDecimal(std::string_view text) {
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

// The channel count the line after "$data:" gives ("0 511": 512); nothing
// without a space before the last channel.
std::optional<int64_t> ChannelCountOf(std::string_view range) {
    const size_t space = range.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    return LeadingInteger(range.substr(space + 1)) + 1;
}

// A line of a file's text without its line end (LF, or CR LF).
struct TextLine {
    std::string_view text;
    bool ended = false;  // a line end follows it
};

std::vector<TextLine> LinesOf(std::string_view text) {
    std::vector<TextLine> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back({line, end != std::string_view::npos});
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The keys the reader takes, in lower case.
constexpr std::string_view kDataKey = "$data:";
constexpr std::string_view kReadKeys[] = {
    "$spx_240_id:", "$date_mea:", "$meas_tim:",  "$count:",     "$temp:",
    kDataKey,       "$ener_fit:", "fwhm_fwhm1:", "fwhm_fwhm2:",
};

// The lines of a file with its keys: a key stands on a line of its own, its
// value on the next line. The first line holding a key names its value; a
// value line, and the counts after "$data:", are never taken for a key, so a
// name or a date that holds a key's text reads back as it was written.
class KeyedLines {
  public:
    explicit KeyedLines(std::string_view lower) : text_(lower), lines_(LinesOf(lower)) {
        for (size_t i = 0; i < lines_.size(); ++i) {
            const std::string_view line = Trimmed(lines_[i].text);
            const auto key = std::find(std::begin(kReadKeys), std::end(kReadKeys), line);
            if (key == std::end(kReadKeys) || !lines_[i].ended) {
                continue;
            }
            values_.emplace(*key, i + 1);
            ++i;  // the value line
            if (*key == kDataKey) {
                const int64_t counts = ChannelCountOf(Line(i)).value_or(0);
                i += static_cast<size_t>(std::clamp<int64_t>(counts, 0, kMostFileChannels));
            }
        }
    }

    // The value line of `key`: nothing when no line holds the key alone, or
    // it stands on the last line without a line end.
    std::optional<size_t> ValueLine(std::string_view key) const {
        const auto found = values_.find(key);
        return found == values_.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::string_view> Value(std::string_view key) const {
        const auto line = ValueLine(key);
        return line ? std::optional(Line(*line)) : std::nullopt;
    }
    // Line `index`; after the last line, the empty text at the end (still a
    // place in the text).
    std::string_view Line(size_t index) const {
        return index < lines_.size() ? lines_[index].text : text_.substr(text_.size());
    }
    bool Ended(size_t index) const { return index < lines_.size() && lines_[index].ended; }

  private:
    std::string_view text_;
    std::vector<TextLine> lines_;
    std::map<std::string_view, size_t> values_;
};

std::optional<FileCalibration> EnergyFit(const KeyedLines& lines) {
    const auto line = lines.Value("$ener_fit:");
    if (!line) {
        return std::nullopt;
    }
    const size_t first = line->find(' ');
    const size_t second = first == std::string_view::npos ? first : line->find(' ', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    return FileCalibration{LeadingDecimal(line->substr(0, first)),
                           LeadingDecimal(line->substr(first + 1, second - first - 1))};
}

}  // namespace

std::string SpectrumFileText(const SpectrumRecord& record, const CalibrationContext& context,
                             std::string_view setupText) {
    using link::FormatText;
    const int n = record.ValidChannelCount();
    std::string text;
    text.reserve(static_cast<size_t>(n) * 8 + 2048);
    AddLine(text, "$SPX_240_ID:");
    AddLine(text, platform::ToText8(context.instrumentName));
    AddLine(text, "$DATE_MEA:");
    AddLine(text, platform::ToText8(record.dateText));
    AddLine(text, "$MEAS_TIM:");
    AddLine(text, FormatText("%d %d", record.accumulationTime, record.accumulationTime));
    AddLine(text, "$COUNT:");
    AddLine(text, FormatText("%d", record.countRate));
    AddLine(text, "$TEMP:");
    AddLine(text, FormatText("%d", record.temperature));
    AddLine(text, "$DATA:");
    AddLine(text, FormatText("0 %d", n - 1));
    for (uint32_t count : record.Counts()) {
        AddLine(text, FormatText("%u", count));
    }
    AddLine(text, "$ENER_FIT:");
    AddLine(text, FormatText("%.4f %.4f %.8f", context.a, context.b, 0.0));
    AddLine(text, "$ENER_DATA:");
    AddLine(text, "2");
    const ReferenceChannels points = ReferenceChannelsOf({.a = context.a, .b = context.b});
    AddLine(text, FormatText("%.2f %.2f", points.channel1, kReferenceEnergy1));
    AddLine(text, FormatText("%.2f %.2f", points.channel2, kReferenceEnergy2));
    AddLine(text, "$IDENTIFY_PARAMETER:");
    AddLine(text, "\"output\"");
    AddLine(text, "FWHM_FWHM1:");
    AddLine(text, FormatText("%.4f", record.fwhm1));
    AddLine(text, "FWHM_EXP1:");
    AddLine(text, FormatText("%.6f", context.fwExp1));
    AddLine(text, "FWHM_Energie1:");
    AddLine(text, FormatText("%.2f", context.energy1));
    AddLine(text, "FWHM_FWHM2:");
    AddLine(text, FormatText("%.4f", record.fwhm2));
    AddLine(text, "FWHM_EXP2:");
    AddLine(text, FormatText("%.6f", context.fwExp2));
    AddLine(text, "FWHM_Energie2:");
    AddLine(text, FormatText("%.2f", context.energy2));
    for (std::string_view key : kCopiedSetupKeys) {
        if (const auto value = FindSetupValue(setupText, key)) {
            AddLine(text, key);
            AddLine(text, LowerAscii(*value));
        }
    }
    return text;
}

SpectrumFileReading ParseSpectrumFile(std::string_view text, SpectrumRecord& record,
                                      std::u16string_view noneText) {
    SpectrumFileReading reading;
    auto refuse = [&reading](std::string why) {
        reading.error = std::move(why);
        return reading;
    };
    if (text.empty()) {
        return refuse("the file is empty");
    }
    const std::string lower = LowerAscii(text);
    const KeyedLines lines(lower);
    const auto rangeLine = lines.ValueLine(kDataKey);
    if (!rangeLine) {
        return refuse("no \"$DATA:\" key with its channel range: not a spectrum file");
    }
    const auto counted = ChannelCountOf(lines.Line(*rangeLine));
    if (!counted) {
        return refuse("the line after \"$DATA:\" gives no last channel");
    }
    const int64_t channelCount = *counted;
    if (channelCount < 1 || channelCount > kMostFileChannels) {
        return refuse(link::FormatText("the file gives %lld channels; 1 to %d can be read",
                                       static_cast<long long>(channelCount), kMostFileChannels));
    }

    SpectrumRecord read = record;
    read.channels.assign(kChannelBufferSize, 0);
    read.channelCount = static_cast<int32_t>(channelCount);
    // The counts start on the line after the range line, each with its line end.
    if (!lines.Ended(*rangeLine)) {
        return refuse(link::FormatText("the file ends after 0 of %lld channel counts",
                                       static_cast<long long>(channelCount)));
    }
    for (int64_t c = 0; c < channelCount; ++c) {
        const size_t line = *rangeLine + 1 + static_cast<size_t>(c);
        if (!lines.Ended(line)) {
            return refuse(link::FormatText("the file ends after %lld of %lld channel counts",
                                           static_cast<long long>(c),
                                           static_cast<long long>(channelCount)));
        }
        read.channels[static_cast<size_t>(c)] = LeadingCount(lines.Line(line));
    }

    auto value = [&lines](std::string_view key) { return lines.Value(key); };
    const auto fwhm1 = value("fwhm_fwhm1:");
    read.fwhm1 = fwhm1 ? LeadingDecimal(*fwhm1) : -1.0;
    const auto fwhm2 = value("fwhm_fwhm2:");
    read.fwhm2 = fwhm2 ? LeadingDecimal(*fwhm2) : -1.0;
    const auto times = value("$meas_tim:");
    read.accumulationTime = times ? LeadingInt32(times->substr(0, times->find(' '))) : -1;
    const auto countRate = value("$count:");
    read.countRate = countRate ? LeadingInt32(*countRate) : -1;
    const auto temperature = value("$temp:");
    read.temperature = temperature ? LeadingInt32(*temperature) : kFileWithoutTemperature;
    const auto date = value("$date_mea:");
    read.dateText = date ? platform::FromText8(*date) : std::u16string(noneText);
    if (read.dateText.size() > kDateTextLimit) {
        read.dateText.resize(kDateTextLimit);
    }

    reading.calibration = EnergyFit(lines);
    // The identity keeps the case it was written in.
    if (const auto name = value("$spx_240_id:")) {
        const size_t start = static_cast<size_t>(name->data() - lower.data());
        reading.instrumentName = platform::FromText8(text.substr(start, name->size()));
    }
    record = std::move(read);
    reading.ok = true;
    return reading;
}

}  // namespace qarn::spectrum
