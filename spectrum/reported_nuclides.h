#pragma once

// What the quick identification shows from run to run: the list of nuclides
// reported so far smooths the result, so that a nuclide seen once with
// certainty stays on display while it keeps being reported, and an uncertain
// one is shown only while it follows a certain one and fades after some runs.
// The list is text of "NAME_XX;" entries, XX the counter in two upper-case
// hexadecimal digits, at most kReportedNuclidesLimit characters.

#include <QString>
#include <array>
#include <span>
#include <string>

#include "spectrum/identification_report.h"

namespace qarn::spectrum {

// The counter a nuclide gets when it is reported certain.
inline constexpr int kReportedCounterStart = 0x0A;

// Drops the entries whose nuclide the new result lacks; with no nuclides at
// all the list is cleared. Names are compared whole.
void PruneReportedList(std::u16string& list, std::span<const IdentifiedNuclide> nuclides);

// Whether the nuclide is shown now; updates its entry. Certain (no remarks):
// the entry is made or set back to 0A, shown. With r remarks: shown only when
// it has an entry, whose counter drops by r; at 0 or below the entry goes and
// the nuclide is not shown.
bool ShouldShow(std::u16string& list, const IdentifiedNuclide& nuclide);

// The names that ShouldShow accepts, by category (index 0 not categorised to
// 4 natural), each category's names joined by ", ".
using NamesByCategory = std::array<std::u16string, kCategoryCount>;
NamesByCategory ShownByCategory(std::u16string& list, std::span<const IdentifiedNuclide> nuclides);

// The result field's text: for each category with names, in the order
// nuclear, medical, industrial, natural, not categorised, its label (the
// category's text in `labels`, same index), the names and CR LF; then five CR LF.
QString ResultText(const NamesByCategory& names, const std::array<QString, kCategoryCount>& labels);
// Five CR LF: the result field without a result.
QString EmptyResultText();

// The category summary handed to the RIR server:
// "medical %s###nuclear %s###industrial %s###normal %s###not_category %s###".
std::u16string CategorySummaryText(const NamesByCategory& names);

}  // namespace qarn::spectrum
