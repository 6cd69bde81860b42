/*
 * Finds the peaks of a spectrum and leaves markers, areas, uncertainties and detection limits in
 * the run arrays. A matched filter writes its output to area, local maxima become candidates, an
 * iteration separates overlapping ones, and classification, fit, plausibility checks and a window
 * test then weed them out. PeakSearch::Run fixes this order, since the stages overwrite the same
 * run arrays and scratch profiles. A marker of 0 means no peak; above 0 it reflects neighbours
 * during the iteration and holds a class from 1 to 3 afterwards.
 */
#include "isoscan/peak_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "isoscan/calibration.h"
#include "isoscan/peak_fit.h"
#include "isoscan/peak_profile.h"
#include "isoscan/peak_regions.h"
#include "isoscan/report.h"

namespace isoscan {
namespace {

// Candidates added in the first pass are first subtracted in the second, so one pass is not enough
// even if the residuals already look settled.
constexpr int32_t kMinPasses = 2;
constexpr int32_t kMaxPasses = 15;
// The parabola constant of the centroid estimate (bit pattern 0x3D764D48).
constexpr float kParabola = 0.060132295f;
constexpr float kPerHalfElectronMass = 0.0039138943f;  // 1 / 255.5 keV
constexpr float kHalfElectronMass = 255.5f;

const float kLn2 = std::log(2.0f);

// The profiles change meaning between stages. TestSinglePeak overwrites the filter kernel with its
// weights, after which kernelWidth_ and kernelTail_ no longer describe what kernel holds, so
// MatchedFilter must not run after it on the same object.
struct Scratch {
    CenteredProfile shape;       // filter shape; the shape of the final test
    CenteredProfile kernel;      // filter kernel; the weights of the final test
    CenteredProfile profile;     // expected filter profile of a candidate
    CenteredProfile derivative;  // its width derivative
    CenteredProfile tail;        // the tail it is folded with
    std::vector<float> saved;    // w: the filter output, refined during the iteration
    std::vector<float> limit;    // F: the local detection limit
    std::vector<float> residual;
    PeakFitScratch fit;

    // Obtains the profiles and channel arrays before any stage starts, so a shortage of memory is
    // found while the run arrays are still untouched.
    bool Obtain(int32_t n) {
        if (!shape.Obtain() || !kernel.Obtain() || !profile.Obtain() || !derivative.Obtain() ||
            !tail.Obtain() || !fit.Obtain()) {
            return false;
        }
        try {
            saved.assign(static_cast<std::size_t>(n), 0.0f);
            limit.assign(static_cast<std::size_t>(n), 0.0f);
            residual.assign(static_cast<std::size_t>(n), 0.0f);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
};

// trunc(n FWHM(E(x)) / s + 0.001 (L0 - F0) + 0.499999): n widths and a little of the range.
int32_t Widths(double n, int32_t channel, int32_t span, float slope) {
    // With n = 2, a FWHM of 40 keV, a slope of 2 and a span of 1000, this gives 40 + 1 + 0.499999,
    // cut to 41 channels.
    double widths = n * static_cast<double>(Fwhm(EnergyOfChannel(channel))) / slope;
    return TruncToInt(widths + 0.001 * span + 0.499999);
}

// One walk at `threshold` standard deviations; the number of candidates accepted with a
// relative error below 0.5 / sensitivity.
int32_t WalkCandidates(RunArrays& run, int32_t first, int32_t end, float sensitivity,
                       float threshold) {
    const std::vector<float>& y = run.area;
    const std::vector<float>& sigma = run.sigma;
    // With no peak accepted yet, a candidate that fails the distance test against centroid 0 is
    // still taken, because both checks below ask for last >= 0.
    int32_t last = -1;
    float lastCentroid = 0.0f, lastUncertainty = 0.0f, lastRelative = 0.0f;
    int32_t precise = 0;
    // At a sensitivity of 4 the limit is 0.125: a precise candidate stands at more than 8 standard
    // deviations.
    const float preciseLimit = 0.5f / sensitivity;
    for (int32_t j = first + 1; j <= end - 1; ++j) {
        run.marker[j] = 0;
        // On a plateau the last channel wins: 5, 9, 9, 4 marks the second 9. Clearing the marker
        // first lets a second walk start afresh.
        if (!(y[j] >= y[j - 1] && y[j] > y[j + 1] && y[j] > 1.0f && y[j] > threshold * sigma[j])) {
            continue;
        }
        const float relative = sigma[j] / y[j];
        const float distance = std::fabs(run.centroid[j] - lastCentroid);
        // The distance must reach twice the uncertainty of both peaks. Centroids 100 and 105 with
        // uncertainties 2 and 3 are too close, since 5 is below 6.
        bool accept =
            distance >= 2.0f * lastUncertainty && distance >= 2.0f * run.positionUncertainty[j];
        if (!accept) {
            // Too close to the last accepted peak: the more precise one stays, the earlier on a
            // tie.
            if (last >= 0 && lastRelative <= relative) {
                continue;
            }
            if (last >= 0) {
                run.marker[last] = 0;
            }
        }
        run.marker[j] = 1;
        last = j;
        lastCentroid = run.centroid[j];
        lastUncertainty = run.positionUncertainty[j];
        lastRelative = relative;
        if (relative < preciseLimit) {
            // A displaced candidate stays counted. That cannot mislead a test for zero, because
            // its successor has a smaller relative error and is precise too.
            ++precise;
        }
    }
    return precise;
}

}  // namespace

void SelectCandidates(RunArrays& run, int32_t first, int32_t end, float sensitivity) {
    // The first result stands once one candidate reaches twice the sensitivity. Otherwise the
    // range is walked again, at 3 instead of 4 standard deviations for a sensitivity of 4.
    if (WalkCandidates(run, first, end, sensitivity, sensitivity) == 0) {
        // A weak spectrum: take what stands out a little less.
        WalkCandidates(run, first, end, sensitivity, 0.75f * sensitivity);
    }
}

namespace {

// Holds one search from start to end. It keeps references to the module and its run arrays, so
// these must outlive it and must not be resized while it works.
class PeakSearch {
  public:
    explicit PeakSearch(ModuleState& module)
        : module_(module), run_(module.run), n_(module.channelCount) {}

    bool Run();

  private:
    void FindRange();
    void MatchedFilter();
    void BuildKernel(float width, float tail);
    void AddDisturbances(bool beforeIteration, bool countNeighbours);
    void IterateResiduals();
    void AddNewCandidate(int32_t j);
    void MoveCandidatesToCentroids();
    void ClassifyAndFit();
    void CheckBackscatterAndCompton();
    void RemoveFeature(int32_t j);
    void TestSinglePeaks();
    void TestSinglePeak(int32_t j);
    bool OnAnotherPeak(int32_t j, int32_t channel) const;
    void AddCalibrationUncertainty();
    void Close();

    // How a candidate disturbs the filter output around it: PrepareResponse fills the profile P,
    // its width derivative D (offsets up to halfWidth) and the tail T (up to tailLength) of the
    // candidate at channel j into the scratch, with the norms p0 and d0; false for a candidate
    // whose width cannot be evaluated. Fold gives fR, fS and fD at offset x.
    struct Response {
        int32_t halfWidth = 0;
        int32_t tailLength = 0;
        int32_t window = 0;
        float tau = 0.0f;
        float p0 = 1.0f;
        float d0 = 0.0f;
    };
    bool PrepareResponse(int32_t j, float halfWidthFactor, float tailFactor, float windowWidths,
                         float windowTails, Response& response);
    struct Folded {
        float profile = 0.0f;     // fR
        float derivative = 0.0f;  // fS
        float asymmetry = 0.0f;   // fD
    };
    Folded Fold(const Response& response, int32_t x, bool full) const;

    bool IsCandidate(int32_t j) const { return run_.marker[j] > 0; }

    ModuleState& module_;
    RunArrays& run_;
    const int32_t n_;
    Scratch scratch_;
    float sensitivity_ = 0.0f;
    float scale_ = 0.0f;  // a
    float slope_ = 0.0f;
    int32_t first_ = 0;
    int32_t end_ = 0;
    int32_t span_ = 0;  // L0 - F0
    // The kernel in force and the width and tail it was built for.
    int32_t kernelLow_ = 0;
    int32_t kernelHigh_ = 0;
    float kernelWidth_ = 0.0f;
    float kernelTail_ = 0.0f;
    bool kernelBuilt_ = false;
    // False when the normalisation was not finite. The filter then skips channels until width or
    // tail has changed enough for a new kernel.
    bool kernelUsable_ = false;
    // The peaks marked when the final test begins, with their regions.
    std::vector<std::pair<int32_t, PeakRegion>> markedRegions_;
};

bool PeakSearch::Run() {
    if (!scratch_.Obtain(n_)) {
        AppendNumbered(1006);
        return false;
    }
    sensitivity_ = module_.settings.sensitivity;
    scale_ = BackgroundScale();
    slope_ = module_.calibration.slope;
    span_ = module_.lastChannel - module_.firstChannel;
    // Fewer than three channels hold no peak.
    if (n_ >= 3) {
        FindRange();
        MatchedFilter();
        SelectCandidates(run_, first_, end_, sensitivity_);
        std::fill(scratch_.limit.begin(), scratch_.limit.end(), 0.0f);
        for (int32_t x = first_; x <= end_; ++x) {
            // The limit starts as the filter's own sigma, to which AddDisturbances adds what
            // neighbouring candidates contribute.
            scratch_.limit[x] = run_.sigma[x];
        }
        AddDisturbances(true, true);
        IterateResiduals();
        // The limit is built again from the separated areas, this time without sigma, because
        // ClassifyAndFit adds it to sigma. Neighbours are not counted again, as the markers
        // already carry them.
        std::fill(scratch_.limit.begin() + first_, scratch_.limit.begin() + end_ + 1, 0.0f);
        AddDisturbances(false, false);
        // The mask needs the final candidate positions, the baseline needs the mask, and FitPeak
        // needs the baseline.
        ComputeRegionMask();
        ComputeBaseline();
        ClassifyAndFit();
        if (module_.settings.detectorType > 0) {
            CheckBackscatterAndCompton();
        }
        TestSinglePeaks();
    }
    // Comes after the stages that compare peak positions, so they work with the uncertainty of the
    // filter alone. It also runs for spectra too short to search.
    AddCalibrationUncertainty();
    Close();
    return true;
}

void PeakSearch::FindRange() {
    const int32_t f0 = module_.firstChannel;
    const int32_t l0 = module_.lastChannel;
    // Leaves out the top thirty-second of the range: a span of 1000 lowers g by 31 channels.
    int32_t g = l0 - TruncToInt(0.03125 * span_ + 0.499999);
    // Two widths below g. A calibration that does not rise gives widths below
    // zero, down to INT_MIN: then nothing is searched, as for widths beyond the
    // spectrum.
    const int64_t u = int64_t{g} - Widths(2.0, g, span_, slope_);
    end_ = f0 < u && u <= g ? static_cast<int32_t>(u) : f0 + 1;
    const int32_t c = FirstChannelWithCounts(end_);
    // Above the discriminator a peak needs room for its low side only: with the wide peaks of
    // a scintillator two widths would start above the 59.5 keV line of Am-241.
    const int64_t start =
        static_cast<int64_t>(c) + Widths(kWidthsAboveDiscriminator, c, span_, slope_);
    // When the lower limit meets the upper one, first_ becomes end_ - 1, and WalkCandidates has no
    // channel between them to look at.
    first_ = start >= end_ ? end_ - 1 : static_cast<int32_t>(start);
    first_ = std::max(first_, 0);
}

// Builds the filter for one width and tail. The hat is the second derivative of a Gaussian with
// its sign turned, folded with the tail if there is one, then shifted to zero sum and scaled so
// that the filter output reads as an area.
void PeakSearch::BuildKernel(float width, float tail) {
    CenteredProfile& shape = scratch_.shape;
    CenteredProfile& hat = scratch_.kernel;  // normalised into the kernel in place
    const int32_t c = std::min(TruncToInt(1.7 * width + 1.0), kProfileHalfRange);
    // Makes exp(d i * i) fall to one half at i = width / 2, so width is the full width at half
    // maximum.
    const float d = 4.0f * std::log(0.5f) / (width * width);
    int32_t low = -c;
    if (tail <= 0.0f) {
        for (int32_t i = -c; i <= c; ++i) {
            auto i2 = static_cast<float>(i * i);
            float g = std::exp(d * i2);
            shape[i] = g;
            hat[i] = (1.0f + 2.0f * d * i2) * g;
        }
    } else {
        // The untailed shape and hat wait in the profile arrays while they are folded.
        CenteredProfile& gauss = scratch_.profile;
        CenteredProfile& mexican = scratch_.derivative;
        for (int32_t i = -c; i <= c; ++i) {
            auto i2 = static_cast<float>(i * i);
            gauss[i] = std::exp(d * i2);
            mexican[i] = (1.0f + 2.0f * d * i2) * gauss[i];
        }
        int32_t r = TruncToInt(6.0 * tail + 0.5);
        // The tail halves every `tail` channels and is cut after six of them, at 1/64. If that
        // would leave the profile, t0 is shortened: c = 400 and r = 700 give t0 = -600, so low is
        // exactly -1000.
        int32_t t0 = -c - static_cast<int64_t>(r) < -kProfileHalfRange ? c - kProfileHalfRange : -r;
        low = -c + t0;
        for (int32_t i = low; i <= c; ++i) {
            shape[i] = 0.0f;
            hat[i] = 0.0f;
        }
        for (int32_t t = t0; t <= 0; ++t) {
            float weight = std::exp(static_cast<float>(t) * kLn2 / tail);
            for (int32_t i = -c; i <= c; ++i) {
                shape[i + t] += gauss[i] * weight;
                hat[i + t] += mexican[i] * weight;
            }
        }
    }
    auto points = static_cast<float>(c - low + 1);
    float sumShape = 0.0f, sumHat = 0.0f, sumProduct = 0.0f;
    for (int32_t i = low; i <= c; ++i) {
        sumShape += shape[i];
        sumHat += hat[i];
        sumProduct += shape[i] * hat[i];
    }
    // Zero sum, and a peak of the model shape gives its area.
    float norm = sumShape / (sumProduct - sumHat * sumShape / points);
    float mean = sumHat / points;
    for (int32_t i = low; i <= c; ++i) {
        hat[i] = (hat[i] - mean) * norm;
    }
    kernelLow_ = low;
    kernelHigh_ = c;
    kernelWidth_ = width;
    kernelTail_ = tail;
    kernelBuilt_ = true;
    kernelUsable_ = std::isfinite(norm);
}

// Runs the kernel over the net counts and writes area, sigma, centroid and position uncertainty.
// The kernel is kept until the width has moved by more than 3 % or the tail by more than 8 %: one
// built for width 10 still serves 10.3, but not 10.4.
void PeakSearch::MatchedFilter() {
    const CenteredProfile& kernel = scratch_.kernel;
    std::vector<float>& y = run_.area;
    const float range = 0.0001f * static_cast<float>(span_);
    for (int32_t m = first_; m <= end_; ++m) {
        const auto fm = static_cast<float>(m);
        const float width = WidthInChannels(fm);
        const float tail = TailInChannels(fm);
        if (width > 0.0f && (!kernelBuilt_ || std::fabs(width - kernelWidth_) > 0.03f * width ||
                             std::fabs(tail - kernelTail_) > 0.08f * tail)) {
            BuildKernel(width, tail);
        }
        // The whole kernel must lie inside the spectrum; other channels keep their former area and
        // sigma. As a kernel reaches at least one channel down, m is at least 1 below and p is
        // never negative.
        if (!kernelBuilt_ || !kernelUsable_ || m + kernelLow_ < 0 || m + kernelHigh_ >= n_) {
            continue;
        }
        float area = 0.0f, countsVariance = 0.0f, backgroundVariance = 0.0f;
        for (int32_t i = kernelLow_; i <= kernelHigh_; ++i) {
            const int32_t x = m + i;
            const float k = kernel[i];
            const float k2 = k * k;
            area += (run_.counts[x] - scale_ * run_.background[x]) * k;
            // The variance of a count is taken as the count itself, that of the scaled background
            // as scale squared times its counts: 100 background counts at scale 0.5 add 25 k2.
            countsVariance += k2 * run_.counts[x];
            backgroundVariance += k2 * run_.background[x];
        }
        y[m] = area;
        float variance = scale_ * scale_ * backgroundVariance + countsVariance;
        // The floor of 1 keeps sigma above 0 in empty stretches, so the significance test never
        // compares with 0.
        run_.sigma[m] = std::sqrt(std::max(variance, 1.0f));
        // Centroid of the channel before by a parabola through the filter output.
        const int32_t p = m - 1;
        const float before = m >= 2 ? y[m - 2] : 0.0f;
        const float beforeSigma = m >= 2 ? run_.sigma[m - 2] : 0.0f;
        float uncertainty = 1.0f;
        run_.centroid[p] = static_cast<float>(p);
        if (y[p] > 1.0f && 1.2f * y[p] > before && 1.2f * y[p] > y[m]) {
            // The shift goes towards the higher neighbour: outputs 95, 100, 97 at width 10 move
            // the centroid by 0.0601 * 100 * 2 / 100 = 0.12 channels. Where a neighbour is much
            // higher, the channel itself is kept.
            run_.centroid[p] = static_cast<float>(p) +
                               kParabola * kernelWidth_ * kernelWidth_ * (y[m] - before) / y[p];
            uncertainty =
                std::sqrt(run_.sigma[m] * run_.sigma[m] + beforeSigma * beforeSigma) / y[p];
        }
        // Width 10 and span 1000 add 1 + 0.2 + 0.1 channels to the statistical part, so even a
        // strong peak keeps an uncertainty above 1.3.
        run_.positionUncertainty[p] = uncertainty + 0.1f * width + 0.2f + range;
    }
}

bool PeakSearch::PrepareResponse(int32_t j, float halfWidthFactor, float tailFactor,
                                 float windowWidths, float windowTails, Response& response) {
    const float centroid = run_.centroid[j];
    const float width = WidthInChannels(centroid);
    const float tau = TailInChannels(centroid);
    // Written as negated comparisons so that NaN fails too. A tail of 0 is allowed.
    if (!(width > 0.0f) || !std::isfinite(width) || !(tau >= 0.0f) || !std::isfinite(tau)) {
        return false;
    }
    response.halfWidth =
        std::min(TruncToInt(halfWidthFactor * static_cast<double>(width) + 1.0), kProfileHalfRange);
    response.tailLength =
        std::min(TruncToInt(tailFactor * static_cast<double>(tau)), kProfileHalfRange);
    response.window =
        std::min(TruncToInt(windowTails * static_cast<double>(tau) + windowWidths * width + 1.0),
                 kProfileHalfRange);
    response.tau = tau;
    // The Gaussian here is wider than the peak by the square root of 2, since the filter folds a
    // peak with a hat of the same width.
    const float c2 = 2.0f * kLn2 / (width * width);
    // The profile is indexed by channels from j but centred on the centroid: for j = 200 and
    // centroid 200.4, entry 0 is taken at -0.4.
    const float offset = static_cast<float>(j) - centroid;
    for (int32_t i = -response.halfWidth; i <= response.halfWidth; ++i) {
        float shifted = offset + static_cast<float>(i);
        float z = shifted * shifted * c2;
        float e = std::exp(-z);
        scratch_.profile[i] = e * (1.0f - 2.0f * z);
        // The change of the profile with relative width, with its sign turned. That does no harm,
        // since AddDisturbances uses the magnitude.
        scratch_.derivative[i] = 2.0f * z * (2.0f * z - 3.0f) * e;
    }
    scratch_.tail[0] = 1.0f;
    for (int32_t u = 1; u <= response.tailLength; ++u) {
        float t = std::exp(-static_cast<float>(u) * kLn2 / tau);
        scratch_.tail[u] = t;
        // The tail is mirrored because a tailed peak filtered with an equally tailed kernel gives
        // an exponential to both sides.
        scratch_.tail[-u] = t;
    }
    float p0 = 1.0f, d0 = 0.0f;
    // p0 and d0 are the folded profile and derivative at the centre. Both sides are equal, hence
    // the doubled factors; without a tail the loop is empty and they stay 1 and 0.
    for (int32_t u = 1; u <= response.tailLength; ++u) {
        float v = static_cast<float>(u * u) * c2;
        float e = std::exp(-v);
        p0 += 2.0f * (1.0f - 2.0f * v) * e * scratch_.tail[u];
        d0 += 4.0f * (2.0f * v - 3.0f) * v * e * scratch_.tail[u];
    }
    response.p0 = p0;
    response.d0 = d0;
    // The callers divide by p0.
    return p0 != 0.0f;
}

// Sums profile times tail at offset x. With full false just the profile is summed, which is what
// IterateResiduals needs for each candidate and pass.
PeakSearch::Folded PeakSearch::Fold(const Response& response, int32_t x, bool full) const {
    Folded f;
    // Keeps both indices within what PrepareResponse filled: with tail length 12, half-width 24
    // and x = 30, u runs from 6 to 12. Farther out the range is empty and the result is 0.
    const int32_t low = std::max(-response.tailLength, x - response.halfWidth);
    const int32_t high = std::min(response.tailLength, x + response.halfWidth);
    for (int32_t u = low; u <= high; ++u) {
        const float t = scratch_.tail[u];
        const float p = scratch_.profile[x - u] * t;
        f.profile += p;
        if (full) {
            f.derivative += scratch_.derivative[x - u] * t;
            f.asymmetry += u > 0 ? p : (u < 0 ? -p : 0.0f);
        }
    }
    // Without a tail the sum has just the term u = 0, which adds nothing to the asymmetry, so
    // skipping the division loses nothing.
    if (response.tau > 0.0f) {
        f.asymmetry *= kLn2 / response.tau;
    }
    return f;
}

// Adds to the limit around each candidate the error its subtraction may leave there: its own
// sigma, an 8 % error in width and a share for the asymmetry of the tail. The magnitudes are
// added, so errors of several neighbours never cancel.
void PeakSearch::AddDisturbances(bool beforeIteration, bool countNeighbours) {
    std::vector<float>& limit = scratch_.limit;
    // Before the iteration the candidates' profiles are narrower and a flat 2 % is added.
    const float halfWidths = beforeIteration ? 2.4f : 3.5f;
    const float tails = beforeIteration ? 6.5f : 6.0f;
    const float windowWidths = beforeIteration ? 3.0f : 3.5f;
    const float windowTails = beforeIteration ? 5.0f : 6.0f;
    for (int32_t j = 0; j < n_; ++j) {
        if (!IsCandidate(j)) {
            continue;
        }
        Response response;
        if (!PrepareResponse(j, halfWidths, tails, windowWidths, windowTails, response)) {
            continue;
        }
        const float y = run_.area[j];
        const float sigma = run_.sigma[j];
        const int32_t from = std::max(-response.window, -j);
        const int32_t to = std::min(response.window, n_ - 1 - j);
        for (int32_t x = from; x <= to; ++x) {
            // A candidate does not disturb itself.
            if (x == 0) {
                continue;
            }
            Folded f = Fold(response, x, true);
            // The folded profile relative to its centre, negative beside the peak. A sigma of 40
            // at a ratio of -0.4 adds 16 to the limit.
            float ratio = f.profile / response.p0;
            float disturbance =
                std::fabs(sigma * ratio) +
                std::fabs(0.08f * y * (f.derivative - response.d0 * ratio) / response.p0) +
                std::fabs(0.16f * y * f.asymmetry / response.p0);
            if (beforeIteration) {
                disturbance += std::fabs(0.02f * y);
            }
            limit[j + x] += disturbance;
            if (countNeighbours && IsCandidate(j + x)) {
                // Raises existing candidates alone, so no new marker arises while the loop runs. A
                // marker above 1 thus means that another candidate reaches this one.
                ++run_.marker[j + x];
            }
        }
    }
}

// Separates overlapping candidates by repeated correction. w holds the estimated heights; the
// residual is the filter output less the profiles of all candidates, and is added back to w. Two
// peaks of 100 that leak 20 % into each other read 120; the residual of -24 gives 96, the next of
// 4.8 gives 100.8, closing in on 100.
void PeakSearch::IterateResiduals() {
    std::vector<float>& w = scratch_.saved;
    std::vector<float>& r = scratch_.residual;
    const std::vector<float>& y = run_.area;
    const std::vector<float>& limit = scratch_.limit;
    const CalibrationRecord& calibration = module_.calibration;
    std::copy(y.begin(), y.end(), w.begin());
    const int32_t f0 = module_.firstChannel;
    const int32_t l0 = module_.lastChannel;
    int32_t passes = 0;
    bool converged = false;
    // Ends when the residual at the candidates is at most a fifth of their sigma, or after
    // kMaxPasses if it does not settle.
    while ((!converged || passes < kMinPasses) && passes < kMaxPasses) {
        const bool firstPass = passes == 0;
        // The residual starts from the unchanged filter output each pass, so errors of earlier
        // subtractions do not pile up.
        std::copy(y.begin(), y.end(), r.begin());
        for (int32_t j = 0; j < n_; ++j) {
            Response response;
            if (!IsCandidate(j) || !PrepareResponse(j, 2.4f, 6.0f, 3.0f, 5.0f, response)) {
                continue;
            }
            const int32_t from = std::max(-response.window, -j);
            const int32_t to = std::min(response.window, n_ - 1 - j);
            for (int32_t x = from; x <= to; ++x) {
                r[j + x] -= w[j] * Fold(response, x, false).profile / response.p0;
            }
        }
        converged = true;
        for (int32_t j = f0 + 1; j <= l0 - 1; ++j) {
            if (IsCandidate(j)) {
                // Refine the position from the residual plus the candidate's own model.
                const float centroidEnergy = EnergyOfChannel(run_.centroid[j]);
                const float widthKev = Fwhm(centroidEnergy);
                const float c2 = 2.0f * kLn2 / (widthKev * widthKev);
                auto model = [&](int32_t channel) {
                    float de = EnergyOfChannel(channel) - centroidEnergy;
                    float z = de * de * c2;
                    return w[j] * (1.0f - 2.0f * z) * std::exp(-z);
                };
                // Putting the candidate's own model back leaves its output as if the neighbours
                // were gone; the parabola then works on that.
                const float centre = r[j] + model(j);
                float refined = static_cast<float>(j);
                if (centre > 1e-16f) {
                    float perChannel = widthKev / (calibration.quadratic * static_cast<float>(j) +
                                                   calibration.slope);
                    refined += kParabola * perChannel * perChannel *
                               ((r[j + 1] + model(j + 1)) - (r[j - 1] + model(j - 1))) / centre;
                }
                // Undisturbed candidates keep the filter's centroid. The others move half way once
                // the residual is below a fifth of the height: from 200.0 towards 200.6 gives
                // 200.3. The halving keeps close neighbours from chasing each other.
                if (5.0f * r[j] < w[j] && run_.marker[j] > 1) {
                    run_.centroid[j] = 0.5f * (run_.centroid[j] + refined);
                }
                if (std::fabs(5.0f * r[j]) > run_.sigma[j]) {
                    converged = false;
                }
            } else if (firstPass && r[j] >= r[j - 1] && r[j] > r[j + 1] && r[j] > 1.0f &&
                       r[j] > sensitivity_ * limit[j] && first_ < j && j < end_) {
                // New candidates come from the first pass alone. They must be a local maximum of
                // what the known ones leave, exceed the sensitivity times the local limit and lie
                // strictly inside the search range.
                AddNewCandidate(j);
            }
        }
        MoveCandidatesToCentroids();
        for (int32_t j = 0; j < n_; ++j) {
            if (!IsCandidate(j)) {
                continue;
            }
            // Done after the move, so height and residual are those of the channel the candidate
            // now stands on.
            w[j] += r[j];
            if (w[j] < limit[j]) {
                // A dropped candidate is no longer subtracted, so its share returns to the
                // residuals of its neighbours in the next pass.
                run_.marker[j] = 0;
            }
        }
        ++passes;
    }
    for (int32_t j = 0; j < n_; ++j) {
        if (IsCandidate(j)) {
            // Other channels keep the plain filter output in area.
            run_.area[j] = w[j];
        }
    }
}

void PeakSearch::AddNewCandidate(int32_t j) {
    run_.centroid[j] = static_cast<float>(j);
    // Starting at 2 marks the newcomer as disturbed, so its position is refined and ClassifyAndFit
    // gives it a class.
    run_.marker[j] = 2;
    const float energy = EnergyOfChannel(j);
    const float width = Fwhm(energy);
    const float below = module_.settings.detectorType == 1 ? 3.7f : 3.0f;
    const int32_t from = ChannelOfEnergy(energy - below * width);
    const int32_t to = ChannelOfEnergy(energy + 3.0f * width);
    const float apart = 2.0f * run_.positionUncertainty[j];
    // All distances are checked before a neighbour is counted, so a rejected candidate leaves the
    // neighbours' markers as they were.
    for (int32_t u = from; u <= to; ++u) {
        if (u != j && IsCandidate(u) && std::fabs(run_.centroid[j] - run_.centroid[u]) < apart) {
            run_.marker[j] = 0;
            return;
        }
    }
    for (int32_t u = from; u <= to; ++u) {
        if (u != j && IsCandidate(u)) {
            ++run_.marker[u];
        }
    }
}

// Shifts markers to the channel nearest the centroid: 200.6 moves to 201. Heights stay where they
// are, since w was filled at every channel. If the target already holds a candidate the two merge,
// and the marker and centroid of the one that moved remain.
void PeakSearch::MoveCandidatesToCentroids() {
    const int32_t low = module_.firstChannel + 1;
    const int32_t high = module_.lastChannel - 1;
    for (int32_t j = low; j <= high; ++j) {
        if (!IsCandidate(j)) {
            continue;
        }
        int32_t target =
            std::clamp(TruncToInt(static_cast<double>(run_.centroid[j]) + 0.5), low, high);
        if (target != j) {
            run_.marker[target] = run_.marker[j];
            run_.centroid[target] = run_.centroid[j];
            run_.marker[j] = 0;
        }
    }
}

void PeakSearch::ClassifyAndFit() {
    const std::vector<float>& limit = scratch_.limit;
    for (int32_t j = first_; j <= end_; ++j) {
        int32_t& marker = run_.marker[j];
        // Undisturbed candidates keep class 1. For the others the limit decides: with an area of
        // 20000, a limit below 2 gives 1, one below 200 gives 2, and a higher one gives 3, which
        // is not fitted.
        if (marker > 1) {
            marker =
                0.0001f * run_.area[j] > limit[j] ? 1 : (0.01f * run_.area[j] > limit[j] ? 2 : 3);
        }
        if (marker == 1 || marker == 2) {
            FitPeak(j, scratch_.fit);
        }
        // Added after the fit because an accepted fit overwrites sigma.
        run_.sigma[j] += limit[j];
    }
}

// Looks for features that stronger peaks at higher energy can explain. Channels are visited
// upwards, so a primary above j still counts even if it is removed later itself.
void PeakSearch::CheckBackscatterAndCompton() {
    const int32_t l0 = module_.lastChannel;
    const bool linearType = module_.settings.detectorType == 1;
    auto sumOfPeaks = [&](int32_t from, int32_t to, bool perEfficiency) {
        float sum = 0.0f;
        for (int32_t x = std::max(from, 0); x <= std::min(to, l0); ++x) {
            // A peak without efficiency cannot be turned into an emission and is left out of both
            // kinds of sum.
            if (run_.marker[x] >= 1 && run_.efficiency[x] > 0.0f) {
                sum += perEfficiency ? run_.area[x] / run_.efficiency[x] : run_.area[x];
            }
        }
        return sum;
    };
    // The primary energy whose backscatter peak lies at e, and whose Compton edge lies at e.
    auto backscatterPrimary = [](float e) {
        // A feature at 184.3 keV gives 184.3 / 0.2787, about 662 keV. From 255.5 keV on no primary
        // exists, however high its energy.
        float rest = 1.0f - e * kPerHalfElectronMass;
        return rest > 0.0f ? e / rest : INFINITY;
    };
    auto comptonPrimary = [](float e) {
        e = std::max(e, 0.0f);
        // Solves e = E * E / (E + 255.5) for E: an edge at 477.3 keV leads back to about 662 keV.
        return e / 2.0f + std::sqrt(e * e / 4.0f + kHalfElectronMass * e);
    };
    for (int32_t j = 1; j <= l0 - 1; ++j) {
        if (run_.marker[j] < 1) {
            continue;
        }
        const float energy = EnergyOfChannel(j);
        const float widthKev = Fwhm(energy);
        const float tailKev = Tail(energy);
        const float width = WidthInChannels(static_cast<float>(j));
        const float fitted = run_.fittedWidth[j];
        const float efficiency = run_.efficiency[j];
        bool remove = false;
        if (energy > 40.0f && energy < 235.0f) {
            float low = energy - 1.2f * widthKev - tailKev;
            float high = energy + 0.5f * widthKev;
            float a = sumOfPeaks(ChannelOfEnergy(backscatterPrimary(low)),
                                 ChannelOfEnergy(backscatterPrimary(high)), true);
            // Without an accepted fit the fitted width is 0 and counts as unlike the detector's
            // width.
            bool unlikeWidth = fitted > 1.2f * width || fitted < 0.8f * width;
            // Removed when 5 % of the primaries' emission, seen at this efficiency, exceeds the
            // area and the width is off by more than 20 %. A missing efficiency alone is enough.
            remove = (0.05f * efficiency * a > run_.area[j] && unlikeWidth) || efficiency == 0.0f;
        }
        if (!remove && energy > 150.0f) {
            const int32_t top =
                ChannelOfEnergy(comptonPrimary(energy + 8.0f * (widthKev + tailKev)));
            float b = sumOfPeaks(ChannelOfEnergy(comptonPrimary(energy)), top, false);
            float below = linearType ? 3.3f : 2.0f;
            float c =
                sumOfPeaks(ChannelOfEnergy(comptonPrimary(energy - below * widthKev)), top, false);
            // Close to an edge the area is doubtful: with area 1000 and c = 400, sigma grows by
            // 40. Going from class 1 to 2 also exempts the peak from TestSinglePeaks.
            if (3.0f * c > run_.area[j]) {
                if (run_.marker[j] == 1) {
                    run_.marker[j] = 2;
                }
                run_.sigma[j] += 0.1f * c;
            }
            bool unlikeWidth = fitted > 1.3f * width || fitted < 0.7f * width;
            remove = (b > run_.area[j] && unlikeWidth) || efficiency == 0.0f;
        }
        if (remove) {
            RemoveFeature(j);
        }
    }
}

// Drops the marker and raises sigma over twice the position uncertainty to both sides, so Close
// reports a higher detection limit where the feature sits. An area of 800 at a sensitivity of 4
// adds 100.
void PeakSearch::RemoveFeature(int32_t j) {
    run_.marker[j] = 0;
    const float spread = 2.0f * run_.positionUncertainty[j];
    const auto centre = static_cast<float>(j);
    const int32_t from = std::max(TruncToInt(centre - spread), 0);
    const int32_t to = std::min(TruncToInt(centre + spread), n_ - 1);
    for (int32_t x = from; x <= to; ++x) {
        run_.sigma[x] += std::fabs(run_.area[x] * 0.5f / sensitivity_);
    }
}

void PeakSearch::TestSinglePeaks() {
    // Regions are taken once, from peaks of all classes, although class 1 alone is tested.
    // OnAnotherPeak checks the marker again, so a peak dropped earlier in the loop no longer
    // blocks the continuum of later ones.
    markedRegions_.clear();
    for (int32_t p = 0; p < n_; ++p) {
        if (run_.marker[p] > 0) {
            markedRegions_.emplace_back(p, RegionOf(p));
        }
    }
    for (int32_t j = first_; j <= end_; ++j) {
        if (run_.marker[j] == 1) {
            TestSinglePeak(j);
        }
    }
}

// Measures an undisturbed peak anew, as counts in a window less the mean continuum on both sides,
// corrected for the part of the expected shape outside the window. A significant result replaces
// area and sigma, a plausible fitted width can save a weak peak, and the rest lose their marker.
void PeakSearch::TestSinglePeak(int32_t j) {
    const auto x = static_cast<float>(j);
    const float width = WidthInChannels(x);
    const float tau = TailInChannels(x);
    if (!(width > 0.0f) || !std::isfinite(width) || !std::isfinite(tau)) {
        return;
    }
    const bool linearType = module_.settings.detectorType == 1;
    CenteredProfile& shape = scratch_.shape;
    CenteredProfile& weight = scratch_.kernel;
    CenteredProfile& gauss = scratch_.profile;

    // The expected peak shape, normalised to sum 1.
    const float rn = 2.0f * (width + 1.0f);
    const int32_t m = std::min(TruncToInt(rn), kProfileHalfRange);
    int32_t shapeLow = -m;
    // rT is the first offset above the peak window and t the last of the continuum: for width 10
    // they are 17 and 22. Very wide peaks get fixed limits that stay inside the profile.
    int32_t rT = TruncToInt(1.5 * width + 2.0);
    int32_t t = TruncToInt(rn);
    if (t > 700) {
        rT = 500;
        t = 700;
    }
    int32_t h = -rT;
    int32_t gl = -t;
    bool clamped = false;
    if (tau <= 0.0f && linearType) {
        int32_t start = -TruncToInt(3.5 * width + 2.0);
        if (start < -kProfileHalfRange) {
            start = -kProfileHalfRange;
            clamped = true;
        }
        shapeLow = start;
    }
    const float d = 4.0f * std::log(0.5f) / (width * width);
    for (int32_t i = shapeLow; i <= m; ++i) {
        gauss[i] = std::exp(d * static_cast<float>(i * i));
    }
    int32_t t0 = 0;
    if (tau > 0.0f) {
        int32_t r = TruncToInt(6.0 * tau + 0.5);
        t0 = shapeLow - static_cast<int64_t>(r) < -kProfileHalfRange ? -kProfileHalfRange - shapeLow
                                                                     : -r;
    }
    const int32_t shapeFrom = shapeLow + t0;
    // The whole profile is cleared because the window may reach beyond the offsets the shape
    // fills, and those must read as 0.
    for (int32_t i = -kProfileHalfRange; i <= kProfileHalfRange; ++i) {
        shape[i] = 0.0f;
    }
    for (int32_t s = t0; s <= 0; ++s) {
        float fold = tau > 0.0f ? std::exp(static_cast<float>(s) * kLn2 / tau) : 1.0f;
        for (int32_t i = shapeLow; i <= m; ++i) {
            shape[i + s] += gauss[i] * fold;
        }
    }
    float total = 0.0f;
    for (int32_t i = shapeFrom; i <= m; ++i) {
        total += shape[i];
    }
    if (total > 0.0f) {
        for (int32_t i = shapeFrom; i <= m; ++i) {
            shape[i] /= total;
        }
    }

    // The window: the peak inside, the continuum on both sides with a negative weight.
    const float rS = 1.5f * width;
    if (tau > 0.0f) {
        float room = RoomForTail(j);
        float tailTaken = room > 4.0f * tau + rS ? tau : std::max(0.0f, (room - rS) / 4.0f);
        // With width 10, tail 5 and ample room, h is -37 and gl is -42. The peak window is then
        // -36 to 16, and the lower continuum -42 to -37.
        h = -TruncToInt(4.0 * tailTaken + rS + 2.0);
        gl = -TruncToInt(4.0 * tailTaken + rn);
    } else if (linearType) {
        h = clamped ? -730 : -TruncToInt(2.2 * width + 2.0);
        gl = clamped ? -900 : -TruncToInt(2.7 * width + 2.0);
    }
    gl = std::max(gl, -kProfileHalfRange);
    // Keeps the window start from falling below the lowest weight when gl was clamped.
    h = std::max(h, gl);
    // The continuum is the mean over its offsets; one on a neighbour's flank measures the
    // neighbour and is left out.
    int32_t continuum = 0;
    for (int32_t i = gl; i <= t; ++i) {
        const bool inside = h < i && i < rT;
        weight[i] = inside || OnAnotherPeak(j, j + i) ? 0.0f : -1.0f;
        continuum += inside || weight[i] == 0.0f ? 0 : 1;
    }
    // Neighbours cover the whole continuum, so nothing can be measured and the peak stays as it
    // is.
    if (continuum == 0) {
        return;
    }
    // Makes the weights sum to 0, so a flat continuum cancels: 53 window channels against 12
    // continuum channels give c = 53 / 12, about 4.42.
    const float c = static_cast<float>(rT - h - 1) / static_cast<float>(continuum);
    float norm = 0.0f;
    for (int32_t i = gl; i <= t; ++i) {
        weight[i] = h < i && i < rT ? 1.0f : weight[i] * c;
        norm += shape[i] * weight[i];
    }
    // The shape sums to 1, so norm is the fraction of a peak that the raw weights return; dividing
    // by it turns the result into the full area.
    if (norm > 0.0f) {
        for (int32_t i = gl; i <= t; ++i) {
            weight[i] /= norm;
        }
    }
    // Too close to the low end the peak stays untested. For the rest this also keeps j + gl from
    // going below 0 in the sum.
    if (j + 2 * gl < 0) {
        return;
    }
    if (j + 2 * t >= 4097 && j + 2 * t > n_) {
        return;
    }
    float area = 0.0f, countsVariance = 0.0f, backgroundVariance = 0.0f;
    for (int32_t i = gl; i <= std::min(t, n_ - j - 1); ++i) {
        const int32_t k = j + i;
        area += (run_.counts[k] - scale_ * run_.background[k]) * weight[i];
        countsVariance += run_.counts[k] * weight[i] * weight[i];
        backgroundVariance += run_.background[k] * weight[i] * weight[i];
    }
    const float relative = 0.005f / width;
    const float sigmaArea = std::sqrt(relative * relative * area * area +
                                      scale_ * scale_ * backgroundVariance + countsVariance);
    const float fitted = run_.fittedWidth[j];
    // For width 10 and tail 5, a fitted width above 30 drops the peak at once. Otherwise a
    // significant area keeps it. If that fails, a fitted width of at least 7 still does, while one
    // without an accepted fit has width 0 and goes.
    if (fitted <= 2.0f * (width + tau)) {
        if (area > sensitivity_ * sigmaArea) {
            run_.area[j] = area;
            run_.sigma[j] = std::max(sigmaArea, 1.0f);
            return;
        }
        if (fitted >= 0.7f * width) {
            return;
        }
    }
    run_.marker[j] = 0;
}

bool PeakSearch::OnAnotherPeak(int32_t j, int32_t channel) const {
    for (const auto& [peak, region] : markedRegions_) {
        if (peak != j && run_.marker[peak] > 0 && region.Contains(channel)) {
            return true;
        }
    }
    return false;
}

// Widens the position uncertainty by what the calibration points contribute, weighting their
// errors like the interpolation itself.
void PeakSearch::AddCalibrationUncertainty() {
    const CalibrationRecord& cal = module_.calibration;
    const float c1 = cal.channel1, c2 = cal.channel2, c3 = cal.channel3;
    auto pointUncertainty = [&](float energy, float unknownTerm) {
        // A tenth of the peak width plus a fixed term: 40 keV at slope 2 gives 0.1 * (20 + 2) =
        // 2.2 channels.
        return 0.1f * (Fwhm(energy) / slope_ + (energy == 0.0f ? unknownTerm : 2.0f));
    };
    const float u1 = pointUncertainty(cal.energy1, 5.0f);
    const float u2 = pointUncertainty(cal.energy2, 5.0f);
    const float u3 = pointUncertainty(cal.energy3, 2.0f);
    const float lagrange = ((c2 - c3) * c2 + (c3 - c1) * c1) * c3 + (c1 - c2) * c2 * c1;
    // Points within 2 channels of each other would blow the weights up, so they do not count as
    // separate.
    const bool threePoints = c3 > 0.0f && std::fabs(c1 - c2) > 2.0f && std::fabs(c1 - c3) > 2.0f &&
                             std::fabs(c2 - c3) > 2.0f && lagrange != 0.0f;
    const float drift = 0.0005f * module_.settings.temperatureVariation;
    for (int32_t i = module_.firstChannel; i <= module_.lastChannel; ++i) {
        const auto x = static_cast<float>(i);
        float& uncertainty = run_.positionUncertainty[i];
        if (threePoints) {
            // At a calibration point its own weight is 1 and the others are 0, so just that
            // point's error enters there.
            float w3 = (c2 - x) * (c1 - x) * (c1 - c2) / lagrange * u3;
            float w1 = (c3 - x) * (c2 - x) * (c2 - c3) / lagrange * u1;
            float w2 = (c3 - x) * (c1 - x) * (c3 - c1) / lagrange * u2;
            uncertainty = std::sqrt(uncertainty * uncertainty + w3 * w3 + w1 * w1 + w2 * w2);
        } else if ((c2 > 0.0f || c1 > 0.0f) && std::fabs(c1 - c2) > 2.0f) {
            // Between the points the errors are blended, beyond them they grow: points at 100 and
            // 300 give lambda = 2 at channel 500, hence twice u2 combined with u1.
            float lambda = (x - c1) / (c2 - c1);
            uncertainty +=
                std::sqrt(lambda * lambda * u2 * u2 + (1.0f - lambda) * (1.0f - lambda) * u1 * u1);
        } else {
            uncertainty += 0.5f;
        }
        // A variation of 10 adds 0.005 of the centroid, or 1 channel at channel 200.
        uncertainty += drift * run_.centroid[i];
    }
}

void PeakSearch::Close() {
    // Markers have changed since the mask was last made. The baseline is not drawn again and still
    // belongs to the earlier set of peaks.
    ComputeRegionMask();
    const float s2 = sensitivity_ * sensitivity_;
    for (int32_t x = 0; x < module_.lastChannel; ++x) {
        const float sigma = run_.sigma[x];
        // The sensitivity times the root of sigma squared plus sensitivity squared: 4 and 30 give
        // about 121. Even with sigma 0 the limit does not fall below the sensitivity squared.
        run_.detectionLimit[x] = std::sqrt((sigma * sigma + s2) * s2);
    }
}

}  // namespace

// Returns false only when the scratch memory cannot be obtained; number 1006 then goes to the
// report and the run arrays keep their contents.
bool SearchPeaks(ModuleState& module) {
    return PeakSearch(module).Run();
}

}  // namespace isoscan
