#pragma once

// The report options: show uncertain nuclides, and show nuclides not found
// (which implies the first), kept in the setup under "Reportoption:" as the
// word the library reads: "mdapeaks" both, "unsurepeaks" uncertain only,
// "peaks" neither.

#include <optional>
#include <string>
#include <string_view>

#include "spectrum/setup_file.h"

namespace qarn::spectrum {

inline constexpr std::string_view kReportOptionKey = "Reportoption:";

struct ReportOptions {
    bool showUncertain = false;
    bool showNotFound = false;

    bool operator==(const ReportOptions&) const = default;
};

// The options a value line stands for, compared without regard to case.
ReportOptions ReportOptionsOf(std::string_view valueLine);
// The value line for the options, quotes included.
std::string ReportOptionValue(const ReportOptions& options);

// The options in the setup; nothing when the file or the key is missing.
std::optional<ReportOptions> ReadReportOptions(const SetupFile& setup);
// Writes them; false when the setup could not take them.
bool WriteReportOptions(SetupFile& setup, const ReportOptions& options);

}  // namespace qarn::spectrum
