// Which nuclides of the loaded library the peaks of a run show: peaks assigned to library lines
// by energy, the lines of each nuclide checked against each other, activities and minimum
// detectable activities, a score with the reasons for doubt, the order of the report and the
// uranium enrichment.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace isoscan {

// Why a nuclide is not certain; the report numbers its remarks 1) to 5) in this order.
enum Reason : uint32_t {
    kReasonSharedPeak = 1,     // the peak is claimed by more than one line
    kReasonPoorEnergyFit = 2,  // the peak lies far from the library energy
    kReasonLowStatistics = 4,  // the peak is hardly significant
    kReasonMultiplet = 8,      // the peak is part of a multiplet
    kReasonMissingLine = 16,   // another line should have been seen
};

// Stored in an uncertainty field: no minimum detectable activity could be given.
constexpr double kNoDetectionLimit = 1e37;

struct LineResult {
    int32_t peakChannel = -1;  // -1: the line never took a peak
    float weight = 0;          // 0..1, how well the peak fits the line's energy
    double activity = 0;       // 0 when the line holds no peak or was cleared
    double uncertainty = 0;    // of the activity; for a line without peak its detectable activity
};

struct NuclideResult {
    std::vector<LineResult> lines;  // in the nuclide's line order
    float weightSum = 0;
    double activity = 0;
    double uncertainty = 0;  // without found line: the smallest detectable activity
    float score = 0;
    int32_t foundLines = 0;
    uint32_t reasons = 0;  // Reason bits
};

struct Enrichment {
    double percent;
    double uncertainty;
};

enum class ScoreClass { Certain, Uncertain, VeryUncertain };
ScoreClass ClassOf(float score);

struct Identification {
    bool done = false;                    // false: live time or detector area not positive
    std::vector<NuclideResult> nuclides;  // in library order
    std::vector<int32_t> order;           // indices into nuclides, best first
    std::vector<int32_t> claims;          // per channel: line assignments that claimed its peak
    std::optional<Enrichment> enrichment;

    bool Found(int32_t index) const { return nuclides[index].foundLines >= 1; }
};

// Library lines take part only when their channel lies strictly between these limits.
struct ChannelRange {
    int32_t lower;
    int32_t upper;
    bool Contains(int32_t channel) const { return channel > lower && channel < upper; }
};
ChannelRange LineRange();

// Works on the peak arrays of the run in the module state. The enrichment is computed only
// when `withEnrichment` is set (the plain runs). Throws std::bad_alloc when the results cannot
// be held.
Identification Identify(bool withEnrichment);

// The result flags of the flag runs that the identification sets: categories found per score
// class, and a peak that no line claimed.
uint32_t IdentificationResultFlags(const Identification& identification);

}  // namespace isoscan
