// The body of the report after the calibration formula: identified nuclides with activities and
// remarks, the uranium enrichment, the activity relation, the nuclides not found and the peaks
// that no nuclide claimed.
#pragma once

#include <cstdint>
#include <string_view>

#include "isoscan/assignment.h"

namespace isoscan {

// What a run's report holds: from the report option of the setup for the plain runs, from the
// run flags for the flag runs.
struct ReportSelection {
    bool nuclides = false;         // the identified nuclides, remarks and enrichment
    bool listAllFound = false;     // uncertain and very uncertain nuclides listed too
    bool peakChannels = false;     // channels of the assigned peaks after each nuclide
    bool activitySums = false;     // the activity relation table
    bool closingSections = true;   // the not-found and not-assigned sections may follow
    bool notFound = false;         // "nuclides not found"
    bool unassignedPeaks = false;  // "peaks not assigned"
};

ReportSelection PlainReportSelection(std::string_view reportOption);
ReportSelection FlagReportSelection(uint32_t runFlags);

// Activity (or its uncertainty, or a detectable activity) as the report shows it: in becquerel,
// or as a mass in kilograms when the setup asks for masses.
double ShownAmount(double activity, int32_t nuclideNumber);

// Appends the body for a finished identification; nothing when it was not done.
void WriteReportBody(const Identification& identification, const ReportSelection& selection);

}  // namespace isoscan
