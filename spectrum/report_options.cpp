/*
 * Translates the two report flags to and from the single word kept in the setup. Reading and
 * writing both go through the same pair of conversions, so a new word has to be added to both.
 */
#include "spectrum/report_options.h"

#include <algorithm>

namespace qarn::spectrum {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The character goes in as unsigned because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

ReportOptions ReportOptionsOf(std::string_view valueLine) {
    const std::string value = Lower(valueLine);
    // A substring search lets the quotes around the word pass. Plain "peaks" needs no test: it is
    // part of both longer words and means the same as the fallback.
    if (value.find("mdapeaks") != std::string::npos)
        return {true, true};
    if (value.find("unsurepeaks") != std::string::npos)
        return {true, false};
    return {false, false};
}

std::string ReportOptionValue(const ReportOptions& options) {
    if (options.showUncertain && options.showNotFound)
        return "\"mdapeaks\"";
    if (options.showUncertain || options.showNotFound)
        return "\"unsurepeaks\"";
    return "\"peaks\"";
}

std::optional<ReportOptions> ReadReportOptions(const SetupFile& setup) {
    const std::optional<std::string> value = setup.Value(kReportOptionKey);
    // A missing line is kept apart from "neither", so the caller can hold on to its own flags.
    if (!value)
        return std::nullopt;
    return ReportOptionsOf(*value);
}

bool WriteReportOptions(SetupFile& setup, const ReportOptions& options) {
    return setup.SetSetupValue(kReportOptionKey, ReportOptionValue(options));
}

}  // namespace qarn::spectrum
