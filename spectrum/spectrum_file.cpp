#include "spectrum/spectrum_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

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

// The line after the one on which `key` stands, without its line end.
std::optional<std::string_view> LineAfterKey(std::string_view text, std::string_view key) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t keyLineEnd = text.find('\n', at + key.size());
    if (keyLineEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t start = keyLineEnd + 1;
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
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

std::optional<FileCalibration> EnergyFit(std::string_view lower) {
    const auto line = LineAfterKey(lower, "$ener_fit");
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
    const size_t dataKey = lower.find("$data:");
    const auto range = LineAfterKey(lower, "$data:");
    if (dataKey == std::string::npos || !range) {
        return refuse("no \"$DATA:\" key with its channel range: not a spectrum file");
    }
    const size_t space = range->find(' ');
    if (space == std::string_view::npos) {
        return refuse("the line after \"$DATA:\" gives no last channel");
    }
    const int64_t channelCount = LeadingInteger(range->substr(space + 1)) + 1;
    if (channelCount < 1 || channelCount > kMostFileChannels) {
        return refuse(link::FormatText("the file gives %lld channels; 1 to %d can be read",
                                       static_cast<long long>(channelCount), kMostFileChannels));
    }

    SpectrumRecord read = record;
    read.channels.assign(kChannelBufferSize, 0);
    read.channelCount = static_cast<int32_t>(channelCount);
    // The counts start on the line after the range line.
    const size_t rangeEnd = lower.find('\n', lower.find('\n', dataKey) + 1);
    size_t at = rangeEnd == std::string::npos ? lower.size() : rangeEnd + 1;
    for (int64_t c = 0; c < channelCount; ++c) {
        const size_t end = at < lower.size() ? lower.find('\n', at) : std::string::npos;
        if (end == std::string::npos) {
            return refuse(link::FormatText("the file ends after %lld of %lld channel counts",
                                           static_cast<long long>(c),
                                           static_cast<long long>(channelCount)));
        }
        read.channels[static_cast<size_t>(c)] =
            LeadingCount(std::string_view(lower).substr(at, end - at));
        at = end + 1;
    }

    auto value = [&lower](std::string_view key) { return LineAfterKey(lower, key); };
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

    reading.calibration = EnergyFit(lower);
    // The identity keeps the case it was written in.
    if (const auto name = LineAfterKey(lower, "$spx_240_id:")) {
        const size_t start = static_cast<size_t>(name->data() - lower.data());
        reading.instrumentName = platform::FromText8(text.substr(start, name->size()));
    }
    record = std::move(read);
    reading.ok = true;
    return reading;
}

}  // namespace qarn::spectrum
