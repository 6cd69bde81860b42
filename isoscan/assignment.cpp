/*
 * Turns the peaks of the run in the module state into activities, scores and a ranking of the
 * library nuclides. Identify sizes the result first, then runs the passes of Assignment in a fixed
 * order, since each pass reads what the earlier ones left there. Some fields change meaning on the
 * way: a nuclide's score carries penalties from the line check into the scoring, and its
 * uncertainty carries the smallest detectable activity until a found line replaces it. LineCheck
 * does the comparisons within one nuclide and only returns verdicts; Assignment applies them.
 * Nuclides, lines and positions in the energy index count from 1, the result vectors from 0.
 */
#include "isoscan/assignment.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "isoscan/calibration.h"
#include "isoscan/efficiency.h"
#include "isoscan/nuclides.h"
#include "isoscan/peak_regions.h"
#include "isoscan/run.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

constexpr float kLeastWeight = 0.025f;
// Efficiencies and intensities up to this value count as zero in the line check and the detectable
// activities, where both are divisors.
constexpr float kNegligible = 1e-12f;
constexpr double kFullSphere = 12.566;  // 4 pi, for a point source at the source distance

// Activity (per area unit when the source distance is 0) that gives `counts` counts through
// a line of `intensity` percent at an efficiency `efficiency`.
double ActivityOf(double counts, float efficiency, float intensity) {
    // Live time, detector area, efficiency and intensity are divisors: Identify checks the first
    // two, TakePeak the others. Example at distance 0: 1000 counts in 100 s, area 10, efficiency
    // 0.1 and intensity 50 give 10 / 10 * 10 / 50 * 100 = 20.
    const ModuleState& module = Module();
    const Settings& s = module.settings;
    const double rate = counts / static_cast<double>(module.liveTime);
    const double r = s.sourceDistance;
    if (r != 0.0) {
        return rate * r * r * kFullSphere / s.detectorArea / efficiency / intensity * 100.0;
    }
    return rate / s.detectorArea * (1.0 / efficiency) / intensity * 100.0;
}

class Assignment {
  public:
    // Keeps a reference to the result, whose nuclides, lines and claims must already have their
    // full size.
    explicit Assignment(Identification& result)
        : module_(Module()), run_(module_.run), result_(result), range_(LineRange()) {}

    void AssignPeaksToLines();
    void CheckLinesOfEachNuclide();
    void DetectableActivities();
    void Score();
    void Order();
    void UraniumEnrichment();

  private:
    // A LineRef counts nuclide and line from 1, hence the two subtractions.
    LineResult& ResultOf(const LineRef& ref) {
        return result_.nuclides[ref.nuclide - 1].lines[ref.line - 1];
    }
    void TakePeak(int32_t position, float weight, int32_t channel);
    void Clear(LineResult& line);

    ModuleState& module_;
    const RunArrays& run_;
    Identification& result_;
    const ChannelRange range_;
};

void Assignment::TakePeak(int32_t position, float weight, int32_t channel) {
    const LineRef& ref = LineIndexAt(position);
    const GammaLine& line = LineOf(ref);
    LineResult& held = ResultOf(ref);
    const float efficiency = run_.efficiency[channel];
    // The negated comparisons also turn away NaN. A line changes to another peak only for a
    // strictly greater weight, so on a tie the peak met first, at the lower channel, stays.
    if (!(efficiency > 0.0f) || line.intensity == 0.0f || !(weight > kLeastWeight) ||
        !(weight > held.weight)) {
        return;
    }
    const float area = run_.area[channel];
    held.peakChannel = channel;
    held.weight = weight;
    held.activity = ActivityOf(area, efficiency, line.intensity);
    // The two relative uncertainties are added, not combined as squares: 5 % of the area and 3 %
    // of the efficiency give 8 %.
    const float relative =
        run_.sigma[channel] / area + run_.efficiencyUncertainty[channel] / efficiency;
    held.uncertainty = static_cast<double>(relative) * held.activity;
    // Counts assignments as they happen; when a line moves to a better peak, the count of its
    // former peak is not lowered.
    ++result_.claims[channel];
}

void Assignment::AssignPeaksToLines() {
    const int32_t total = TotalLineCount();
    if (total == 0) {
        return;
    }
    // Relies on LineIndexAt giving the library lines in rising energy; both the cursor and the
    // outward walk from it depend on that order.
    const float slope = module_.calibration.slope;
    auto energyAt = [](int32_t position) { return LineOf(LineIndexAt(position)).energy; };
    int32_t cursor = 1;
    for (int32_t channel = 0; channel < module_.channelCount; ++channel) {
        if (run_.marker[channel] <= 0) {
            continue;
        }
        const float t = EnergyOfChannel(run_.centroid[channel]);
        if (!(t > 0.0f)) {
            continue;
        }
        // The position uncertainty is in channels and the slope turns it into energy. Zero would
        // become a divisor in the weight, so half a channel stands in for it.
        float sigmaE = run_.positionUncertainty[channel] * slope;
        if (sigmaE == 0.0f) {
            sigmaE = 0.5f * slope;
        }
        // The peaks come in rising energy, so the cursor mostly moves up a little.
        if (energyAt(cursor) <= t) {
            while (cursor < total && energyAt(cursor) <= t) {
                ++cursor;
            }
        } else {
            while (cursor > 1 && energyAt(cursor - 1) >= t) {
                --cursor;
            }
        }
        // Weight of a line for this peak: 1 at the same energy, 0.37 one uncertainty away, 0.018
        // two away. Positions outside the library give 0, which is what ends the walk at either
        // end; NaN gives 0 too.
        auto weightAt = [&](int32_t position) {
            if (position < 1 || position > total) {
                return 0.0f;
            }
            const float d = (energyAt(position) - t) / sigmaE;
            const float w = std::exp(-(d * d));
            return w >= 0.0f ? w : 0.0f;
        };
        TakePeak(cursor, weightAt(cursor), channel);
        // Weights only fall with distance on each side, so the walk ends once both sides are below
        // the limit. While one side still goes on, TakePeak itself refuses the lines of the other
        // that are too far away.
        for (int32_t step = 1;
             weightAt(cursor + step) >= kLeastWeight || weightAt(cursor - step) >= kLeastWeight;
             ++step) {
            if (cursor + step <= total) {
                TakePeak(cursor + step, weightAt(cursor + step), channel);
            }
            if (cursor - step >= 1) {
                TakePeak(cursor - step, weightAt(cursor - step), channel);
            }
        }
    }
}

// Zero activity is the mark of a cleared line; its peak, weight and uncertainty stay. The claims
// never drop below 1, so a peak whose lines were all cleared still counts as claimed in the result
// flags: 3 becomes 2, but 1 stays 1.
void Assignment::Clear(LineResult& line) {
    line.activity = 0.0;
    int32_t& claims = result_.claims[line.peakChannel];
    claims = std::max(claims - 1, 1);
}

// The consistency check of one nuclide's lines: every line l that holds a peak is compared
// with the other lines k of its nuclide, and a line k that should be as strong but is weaker,
// or should have been seen and is not, clears l. Whether l is cleared does not depend on the
// order of the lines k, so they are visited in an order that lets the walk stop early: a
// library may hold many thousands of lines in one nuclide.
class LineCheck {
  public:
    LineCheck(const RunArrays& run, const ChannelRange& range) : run_(run), range_(range) {}

    // The lines of the nuclide to check next.
    void Prepare(const Nuclide& nuclide, const NuclideResult& result);

    struct Verdict {
        bool cleared = false;
        bool expectsAnother = false;  // a line without peak should almost have been seen
    };
    // The verdict for line l, which holds a peak.
    Verdict Check(std::size_t l) const;

  private:
    // What a line k brings to the comparisons, formed once.
    struct Other {
        std::size_t index;
        float strength;  // with a peak: area / efficiency / intensity; else the detectable one
        float relative;  // with a peak: sigma / area there
        int32_t peak;    // -1: no peak
        float intensity;
        EfficiencyRatioModel::Terms terms;
        // Such a line has no usable place in an order by strength. It is sorted to the front, so
        // the walk meets it before it may stop.
        bool Odd() const { return !std::isfinite(strength) || !std::isfinite(relative); }
    };
    struct Checked {
        int32_t peak;
        float area;  // area / intensity / efficiency
        float relative;
        float intensity;
        EfficiencyRatioModel::Terms terms;
    };
    // One comparison of l with k, as the rule has it.
    Verdict Compare(const Checked& l, const Other& k) const;

    const RunArrays& run_;
    const ChannelRange range_;
    const EfficiencyRatioModel model_;
    // Set by Prepare, which must run before Check. Both objects have to stay alive and in place
    // while lines are checked.
    const Nuclide* nuclide_ = nullptr;
    const NuclideResult* result_ = nullptr;
    std::vector<Other> others_;    // in line order: every line l is compared with
    std::vector<Other> withPeak_;  // by rising strength, the odd ones first
    std::vector<Other> withoutPeak_;
    std::vector<std::pair<int32_t, float>> strongestOnPeak_;  // peak, highest intensity there
};

void LineCheck::Prepare(const Nuclide& nuclide, const NuclideResult& result) {
    nuclide_ = &nuclide;
    result_ = &result;
    others_.clear();
    withPeak_.clear();
    withoutPeak_.clear();
    strongestOnPeak_.clear();
    const RunArrays& run = run_;
    for (std::size_t k = 0; k < nuclide.lines.size(); ++k) {
        const GammaLine& gamma = nuclide.lines[k];
        if (gamma.energy == 0.0f) {
            break;  // lines after one without energy are never compared
        }
        const int32_t channel = ChannelOfEnergy(gamma.energy);
        // A line left out here is never compared with, but it can still be checked itself if it
        // holds a peak.
        if (!range_.Contains(channel) || !(run.efficiency[channel] > kNegligible) ||
            !(gamma.intensity > kNegligible)) {
            continue;
        }
        Other other{
            k, 0.0f, 0.0f, result.lines[k].peakChannel, gamma.intensity, model_.At(gamma.energy)};
        if (other.peak >= 0) {
            // Live time, detector area and distance are the same for all lines of a run, so they
            // are left out of the strengths.
            other.strength = run.area[other.peak] / run.efficiency[other.peak] / gamma.intensity;
            other.relative = run.sigma[other.peak] / run.area[other.peak];
            auto strongest = std::find_if(strongestOnPeak_.begin(), strongestOnPeak_.end(),
                                          [&](const auto& p) { return p.first == other.peak; });
            if (strongest == strongestOnPeak_.end()) {
                strongestOnPeak_.emplace_back(other.peak, gamma.intensity);
            } else {
                strongest->second = std::max(strongest->second, gamma.intensity);
            }
            withPeak_.push_back(other);
        } else {
            // Without a peak the strength is the least that would have been noticed, taken as
            // twice the detection limit: limit 50, efficiency 0.1 and intensity 20 give 100 / 0.1
            // / 20 = 50.
            other.strength =
                2.0f * run.detectionLimit[channel] / run.efficiency[channel] / gamma.intensity;
            withoutPeak_.push_back(other);
        }
        // This copy keeps the line order for the full walk, which must not depend on the sorting
        // below.
        others_.push_back(other);
    }
    auto byStrength = [](const Other& a, const Other& b) {
        return a.Odd() != b.Odd() ? a.Odd() : a.strength < b.strength;
    };
    std::stable_sort(withPeak_.begin(), withPeak_.end(), byStrength);
    std::stable_sort(withoutPeak_.begin(), withoutPeak_.end(), byStrength);
}

LineCheck::Verdict LineCheck::Compare(const Checked& l, const Other& k) const {
    Verdict verdict;
    const float u = model_.Uncertainty(l.terms, k.terms);
    if (k.peak >= 0) {
        // Example: u = 0.1 and relative uncertainties 0.3 and 0.4 give a divisor of 1 + 3 * (0.1 +
        // 0.5) = 2.8, so against a strength of 280 line k needs at least 100. If both lines hold
        // the same peak, the more intense one keeps it. A NaN makes the test fail and clears l.
        const bool agrees =
            (k.strength >= l.area / (1.0f + 3.0f * (u + std::sqrt(k.relative * k.relative +
                                                                  l.relative * l.relative))) &&
             (k.peak != l.peak || k.intensity <= l.intensity));
        verdict.cleared = !agrees;
    } else {
        // Example: strength 150, u = 0.1 and relative uncertainty 0.15 give 150 / 1.5 = 100. A
        // detectable strength below 100 clears l, since k should have shown; from 100 to below 200
        // l stays but another line is expected; from 200 on k says nothing. Here a NaN clears
        // nothing.
        const float expected = l.area / (1.0f + 2.0f * (u + l.relative));
        verdict.cleared = k.strength < expected;
        verdict.expectsAnother = !verdict.cleared && 0.5f * k.strength < expected;
    }
    return verdict;
}

LineCheck::Verdict LineCheck::Check(std::size_t index) const {
    const GammaLine& gamma = nuclide_->lines[index];
    Verdict verdict;
    if (!(gamma.intensity > kNegligible)) {
        return verdict;  // compared with nothing
    }
    // Used as an index into the run arrays, so the line must hold a peak; the caller ensures this
    // by skipping lines with zero activity.
    const int32_t peak = result_->lines[index].peakChannel;
    const Checked l{peak, run_.area[peak] / gamma.intensity / run_.efficiency[peak],
                    run_.sigma[peak] / run_.area[peak], gamma.intensity, model_.At(gamma.energy)};
    // Collects the verdict and returns true once l is cleared. What expectsAnother holds then
    // depends on the order of the walk, which does no harm because the caller looks at it only for
    // lines that are not cleared.
    auto take = [&](const Other& k) {
        if (k.index == index) {
            return false;  // a line agrees with itself
        }
        const Verdict one = Compare(l, k);
        verdict.expectsAnother = verdict.expectsAnother || one.expectsAnother;
        verdict.cleared = one.cleared;
        return one.cleared;
    };
    // The walk can stop early only where no uncertainty can be negative.
    if (!model_.NeverNegative() || !std::isfinite(l.area) || !(l.area >= 0.0f) ||
        !std::isfinite(l.relative) || !(l.relative >= 0.0f)) {
        for (const Other& k : others_) {
            if (take(k)) {
                return verdict;
            }
        }
        return verdict;
    }
    // Settled before the sorted walk, whose stop looks at strength alone and not at who shares a
    // peak.
    for (const auto& [onPeak, intensity] : strongestOnPeak_) {
        if (onPeak == peak && intensity > l.intensity) {
            verdict.cleared = true;  // a stronger line holds the same peak
            return verdict;
        }
    }
    // A line with a peak clears l only when it is weaker than l: the tolerance is at least 1.
    for (const Other& k : withPeak_) {
        // Every later line is at least as strong and therefore agrees too.
        if (!k.Odd() && k.strength >= l.area) {
            break;
        }
        if (take(k)) {
            return verdict;
        }
    }
    // A line without peak counts only while its detectable strength lies below l's strength
    // with no uncertainty of the efficiencies.
    const float bound = l.area / (1.0f + 2.0f * (0.0f + l.relative));
    for (const Other& k : withoutPeak_) {
        // Once another line is expected, only clearing can still change the verdict, and that
        // needs the full strength below the bound. With a bound of 100 the walk goes on to
        // strengths below 200 at first, and only below 100 afterwards.
        const float reach = verdict.expectsAnother ? k.strength : 0.5f * k.strength;
        if (!k.Odd() && !(reach < bound)) {
            break;
        }
        if (take(k)) {
            return verdict;
        }
    }
    return verdict;
}

void Assignment::CheckLinesOfEachNuclide() {
    LineCheck check(run_, range_);
    for (std::size_t n = 0; n < result_.nuclides.size(); ++n) {
        NuclideResult& nuclideResult = result_.nuclides[n];
        // Starts the count of penalties: the check only lowers it, and Score adds the values of
        // the found lines on top.
        nuclideResult.score = 0.0f;
        const Nuclide& nuclide = NuclideAt(static_cast<int32_t>(n + 1));
        bool prepared = false;
        for (std::size_t l = 0; l < nuclideResult.lines.size(); ++l) {
            LineResult& line = nuclideResult.lines[l];
            if (line.activity == 0.0) {
                continue;
            }
            // One preparation serves all lines of the nuclide, because Clear changes only activity
            // and claims and the comparisons read neither. A line cleared earlier thus still
            // counts against the later ones.
            if (!prepared) {
                check.Prepare(nuclide, nuclideResult);
                prepared = true;
            }
            const LineCheck::Verdict verdict = check.Check(l);
            if (verdict.cleared) {
                Clear(line);
            } else if (verdict.expectsAnother) {
                // Taken once for each surviving line, however many other lines it expects.
                nuclideResult.score -= 0.5f;
            }
        }
    }
}

void Assignment::DetectableActivities() {
    const Settings& s = module_.settings;
    const double r = s.sourceDistance;
    for (std::size_t n = 0; n < result_.nuclides.size(); ++n) {
        NuclideResult& nuclideResult = result_.nuclides[n];
        const Nuclide& nuclide = NuclideAt(static_cast<int32_t>(n + 1));
        double smallest = kNoDetectionLimit;
        for (std::size_t k = 0; k < nuclideResult.lines.size(); ++k) {
            LineResult& line = nuclideResult.lines[k];
            const GammaLine& gamma = nuclide.lines[k];
            // Both zero means that the line never took a peak. A cleared line keeps its earlier
            // uncertainty and gets no detectable activity here.
            if (line.activity == 0.0 && line.uncertainty == 0.0) {
                const int32_t channel = ChannelOfEnergy(gamma.energy);
                if (range_.Contains(channel) && run_.efficiency[channel] > kNegligible &&
                    gamma.intensity > kNegligible) {
                    const float efficiency = run_.efficiency[channel];
                    // An uncertain efficiency raises the detectable activity: 10 % gives a factor
                    // of 1.1.
                    const double relative =
                        1.0 + static_cast<double>(run_.efficiencyUncertainty[channel] / efficiency);
                    const double rate = 2.0 * static_cast<double>(run_.detectionLimit[channel]) /
                                        static_cast<double>(module_.liveTime);
                    double mda = r > 0.0 ? rate * r * r * kFullSphere / s.detectorArea
                                         : rate / s.detectorArea;
                    // Example at distance 0: limit 50 and live time 100 give a rate of 1; with
                    // area 10, efficiency 0.1, intensity 50 and a factor of 1.1 the result is 0.1
                    // / 0.1 / 50 * 1.1 * 100 = 2.2.
                    line.uncertainty = mda / efficiency / gamma.intensity * relative * 100.0;
                }
            }
            // Lines with a peak and cleared lines take part with the uncertainty they hold. Score
            // uses the minimum only for a nuclide without found lines.
            if (line.uncertainty > 0.0 && line.uncertainty < smallest) {
                smallest = line.uncertainty;
            }
        }
        nuclideResult.uncertainty = smallest;
    }
}

void Assignment::Score() {
    const float sensitivity = module_.settings.sensitivity;
    for (NuclideResult& nuclide : result_.nuclides) {
        // Must be read before the field is reset below.
        const double smallestDetectable = nuclide.uncertainty;
        nuclide.weightSum = 0.0f;
        nuclide.activity = 0.0;
        nuclide.uncertainty = 0.0;
        nuclide.foundLines = 0;
        // At this point only the penalties of the line check can have made the score negative.
        nuclide.reasons = nuclide.score < 0.0f ? uint32_t{kReasonMissingLine} : 0u;
        double activitySum = 0.0;
        double uncertaintySum = 0.0;
        double weight = 0.0;
        for (const LineResult& line : nuclide.lines) {
            if (!(line.activity > 0.0)) {
                continue;
            }
            ++nuclide.foundLines;
            const double a = line.activity;
            const double e = line.uncertainty;
            // Mean weighted by (a / e) squared, so the relatively most precise lines count most.
            // Lines of 10 +- 1 and 20 +- 4 have weights 100 and 25: the activity is 1500 / 125 =
            // 12, the uncertainty sqrt(20000) / 125 = 1.13.
            activitySum += a * a * a / (e * e);
            uncertaintySum += a * a * a * a / (e * e);
            weight += (a / e) * (a / e);
            nuclide.weightSum += line.weight;
            const int32_t peak = line.peakChannel;
            // Each line adds at most 1, and doubts multiply: a shared peak in a multiplet adds 0.5
            // * 0.8 = 0.4.
            float value = 1.0f;
            if (result_.claims[peak] >= 2) {
                value = 0.5f;
                nuclide.reasons |= kReasonSharedPeak;
            }
            if (line.weight < 0.1f) {
                value *= 0.5f;
                nuclide.reasons |= kReasonPoorEnergyFit;
            }
            const float area = run_.area[peak];
            const float sigma = run_.sigma[peak];
            // The factor equals area / (1.5 * sensitivity * sigma), so it falls smoothly from 1 at
            // the limit. With sensitivity 4 the limit is 6 sigma, and a peak of 3 sigma counts
            // half.
            if (area < 1.5f * sensitivity * sigma) {
                value *= (area / sigma) * (0.6666667f / sensitivity);
                nuclide.reasons |= kReasonLowStatistics;
            }
            if (run_.marker[peak] == 3) {
                value *= 0.8f;
                nuclide.reasons |= kReasonMultiplet;
            }
            nuclide.score += value;
        }
        if (nuclide.foundLines == 0) {
            nuclide.uncertainty = smallestDetectable;
        } else {
            nuclide.activity = activitySum / weight;
            nuclide.uncertainty = std::sqrt(uncertaintySum) / weight;
        }
        // Penalties can outweigh the lines, but the score never ends below 0. One clean line with
        // one penalty gives 0.5, just enough for Uncertain.
        nuclide.score = std::max(nuclide.score, 0.0f);
    }
}

void Assignment::Order() {
    const auto& nuclides = result_.nuclides;
    result_.order.resize(nuclides.size());
    for (std::size_t i = 0; i < nuclides.size(); ++i) {
        result_.order[i] = static_cast<int32_t>(i);
    }
    // Stable: equal score and weight sum keep the library order.
    std::stable_sort(result_.order.begin(), result_.order.end(), [&](int32_t a, int32_t b) {
        const NuclideResult& x = nuclides[a];
        const NuclideResult& y = nuclides[b];
        return x.score > y.score || (x.score == y.score && x.weightSum > y.weightSum);
    });
}

// Ignores case but not blanks: "u 235" matches "U 235", "U235" does not.
bool NamedAs(const Nuclide& nuclide, std::string_view name) {
    std::string_view own(nuclide.name);
    return own.size() == name.size() &&
           std::equal(own.begin(), own.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

void Assignment::UraniumEnrichment() {
    int32_t u235 = -1;
    int32_t u238 = -1;
    for (std::size_t n = 0; n < result_.nuclides.size(); ++n) {
        // Leaves out nuclides of class VeryUncertain. If a name occurs more than once among the
        // others, the last in library order is used.
        if (result_.nuclides[n].score < 0.5f) {
            continue;
        }
        const Nuclide& nuclide = NuclideAt(static_cast<int32_t>(n + 1));
        if (NamedAs(nuclide, "U 235")) {
            u235 = static_cast<int32_t>(n);
        } else if (NamedAs(nuclide, "U 238")) {
            u238 = static_cast<int32_t>(n);
        }
    }
    if (u235 < 0 || u238 < 0) {
        return;
    }
    const double a5 = result_.nuclides[u235].activity;
    const double a8 = result_.nuclides[u238].activity;
    const double s5 = result_.nuclides[u235].uncertainty;
    const double s8 = result_.nuclides[u238].uncertainty;
    const double t5 = NuclideAt(u235 + 1).halfLife;
    const double t8 = NuclideAt(u238 + 1).halfLife;
    // Activity times half-life is proportional to the number of atoms, so the percentage is a
    // share of atoms, not of mass. Both half-lives must be in the same unit, which then cancels.
    const double sum = a5 * t5 + a8 * t8;
    if (sum == 0.0) {
        return;
    }
    Enrichment enrichment{};
    enrichment.percent = 100.0 * a5 * t5 / sum;
    // Error propagation of the share for independent activities: the uncertainty of each one is
    // weighted with the activity of the other.
    enrichment.uncertainty =
        100.0 * t5 * t8 * std::sqrt((s8 * a5) * (s8 * a5) + (s5 * a8) * (s5 * a8)) / (sum * sum);
    result_.enrichment = enrichment;
}

}  // namespace

// IdentificationResultFlags uses the numeric value of the class as a bit shift, so the order of
// the enumerators matters.
ScoreClass ClassOf(float score) {
    if (score >= 1.0f) {
        return ScoreClass::Certain;
    }
    return score >= 0.5f ? ScoreClass::Uncertain : ScoreClass::VeryUncertain;
}

ChannelRange LineRange() {
    const ModuleState& module = Module();
    const int32_t first = module.firstChannel;
    const int32_t last = module.lastChannel;
    const double span = static_cast<double>(last - first);
    // Cuts 1/32 of the span off the top; adding 0.49999 before truncating rounds to the nearest
    // channel. Channels 0 to 1023 give 1023 - 31.97 + 0.49999 = 991.53, so 991.
    const int32_t top = TruncToInt(last - 0.03125 * span + 0.49999);
    // A falling calibration gives a negative width and would push the top past the spectrum.
    const int32_t upper = std::min(
        top - TruncToInt(2.0 * Fwhm(EnergyOfChannel(top)) / EnergyGradient(static_cast<float>(top)) -
                         0.001 * span + 0.49999),
        module.channelCount);
    const int32_t f = FirstChannelWithCounts(upper);
    int32_t lower = f;
    // The width can be formed only at a valid channel; otherwise the lower limit is the value of f
    // itself.
    if (f >= 0 && f < module.channelCount) {
        lower = f + TruncToInt(kWidthsAboveDiscriminator * Fwhm(EnergyOfChannel(f)) /
                                   EnergyGradient(static_cast<float>(f)) +
                               0.001 * span + 0.49999);
    }
    // If the limits meet or cross, lower becomes upper - 1 and the range contains no channel.
    return ChannelRange{std::min(lower, upper - 1), upper};
}

Identification Identify(bool withEnrichment) {
    const ModuleState& module = Module();
    Identification result;
    // Without a positive live time and area no activity can be formed; the result comes back empty
    // with done unset. NaN ends here as well.
    if (!(module.liveTime > 0.0f) || !(module.settings.detectorArea > 0.0f)) {
        return result;
    }
    result.done = true;
    const int32_t count = NuclideCount();
    // All vectors get their final size before the passes, which index into them without growing
    // them.
    result.nuclides.resize(static_cast<std::size_t>(count));
    for (int32_t n = 0; n < count; ++n) {
        result.nuclides[n].lines.resize(NuclideAt(n + 1).lines.size());
    }
    result.claims.assign(static_cast<std::size_t>(module.channelCount), 0);
    Assignment assignment(result);
    assignment.AssignPeaksToLines();
    assignment.CheckLinesOfEachNuclide();
    assignment.DetectableActivities();
    assignment.Score();
    assignment.Order();
    if (withEnrichment) {
        assignment.UraniumEnrichment();
    }
    return result;
}

uint32_t IdentificationResultFlags(const Identification& identification) {
    struct CategoryBit {
        uint32_t category;
        uint32_t firstBit;
    };
    constexpr CategoryBit kBits[] = {{kMedical, kResultMedical},
                                     {kNatural, kResultNatural},
                                     {kNuclear, kResultNuclear},
                                     {kIndustrial, kResultIndustrial},
                                     {kSuspect, kResultSuspect}};
    // Each category owns three neighbouring bits: the first for Certain, the next for Uncertain,
    // the third for VeryUncertain. A nuclide with several categories sets a bit in each.
    uint32_t flags = 0;
    for (std::size_t n = 0; n < identification.nuclides.size(); ++n) {
        if (!identification.Found(static_cast<int32_t>(n))) {
            continue;
        }
        const auto shift = static_cast<uint32_t>(ClassOf(identification.nuclides[n].score));
        const uint32_t categories = NuclideAt(static_cast<int32_t>(n + 1)).categories;
        if (categories == 0) {
            flags |= kResultUncategorised << shift;
        }
        for (const CategoryBit& bit : kBits) {
            if ((categories & bit.category) != 0) {
                flags |= bit.firstBit << shift;
            }
        }
    }
    const ModuleState& module = Module();
    // The last channel is not looked at. Claims has entries only when Identify got as far as
    // setting done.
    for (int32_t c = module.firstChannel; c < module.lastChannel; ++c) {
        if (module.run.marker[c] > 0 && identification.claims[c] == 0) {
            flags |= kResultUnassignedPeak;
            break;
        }
    }
    return flags;
}

}  // namespace isoscan
