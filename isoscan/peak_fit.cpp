/*
 * Refines one peak already found by the search, fitting area, position, width and tail length of a
 * Gaussian folded with a one-sided exponential, on top of a given baseline. Run takes its start
 * values from the run arrays, then alternates Step and Evaluate, takes back steps that raise chi,
 * and passes the result to Accept, which stores it only if it stays near the expected shape. Each
 * Evaluate overwrites the scratch profiles and the model and residual arrays, so these describe
 * the parameters evaluated last. PeakFitScratch::Obtain must have succeeded before FitPeak is
 * called.
 */
#include "isoscan/peak_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "isoscan/calibration.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

// This order is shared by the gradient, curvature, damping and limit arrays, which are filled by
// position; changing it means changing each of those lists.
enum Parameter { kAmplitude, kPosition, kWidth, kTail, kParameterCount };

// o: amplitude (area), t: position relative to the channel, u: Gaussian width parameter
// (FWHM / 2 sqrt(ln 2)), v: tail length parameter (tail / ln 2; 0 means no tail).
struct Parameters {
    std::array<float, kParameterCount> value{};
};

// chi sums (model - counts)^2 / sigma, with sigma to the first power. Gradient and curvature are
// its derivatives by each parameter alone; mixed derivatives are not kept.
struct Evaluation {
    float chi = 0.0f;
    std::array<float, kParameterCount> gradient{};
    std::array<float, kParameterCount> curvature{};
    float sigmaAmplitude = 0.0f;  // valid when curvature[kAmplitude] > 0
    float sigmaPosition = 0.0f;   // valid when curvature[kPosition] > 0
};

// Sums of a shape and of its first and second derivative by one parameter.
struct Moments {
    float value = 0.0f;
    float first = 0.0f;
    float second = 0.0f;
};

// The normalised shape N = C / (SG ST) and its derivatives by one parameter that enters only
// C and the sum S of the factor it belongs to; `other` is the sum of the other factor.
Moments Normalised(const Moments& c, const Moments& s, float other) {
    // Quotient rule, with `other` as a constant factor. For c = {2, 1, 0}, s = {4, 0, 0} and other
    // = 2 the value is 0.25 and the first derivative 4 / 32 = 0.125. Both sums must be nonzero.
    float n = c.value / (s.value * other);
    float first = (c.first * s.value - c.value * s.first) / (s.value * s.value * other);
    float second = (c.second - 2.0f * c.first * s.first / s.value - c.value * s.second / s.value +
                    2.0f * c.value * s.first * s.first / (s.value * s.value)) /
                   (s.value * other);
    return {n, first, second};
}

// Serves a single peak: damping and position limit shrink during the run and are not reset. The
// scratch is borrowed and must outlive the object.
class Fit {
  public:
    Fit(int32_t channel, PeakFitScratch& scratch) : a_(channel), scratch_(scratch) {}

    void Run();

  private:
    Evaluation Evaluate(const Parameters& p);
    Parameters Step(const Parameters& p, const Evaluation& e) const;
    bool Converged(const Parameters& before, const Parameters& after) const;
    void Accept(const Parameters& p, const Evaluation& e) const;

    int32_t a_;
    PeakFitScratch& scratch_;
    float width_ = 0.0f;  // W, expected FWHM in channels
    float tail_ = 0.0f;   // tau, expected tail in channels
    int32_t gaussHalfRange_ = 0;
    int32_t tailLength_ = 0;
    int32_t from_ = 0;
    int32_t to_ = 0;
    // In Parameter order. Amplitude and position start with full Newton steps, width and tail with
    // shortened ones.
    std::array<float, kParameterCount> damping_{1.0f, 1.0f, 0.75f, 0.6f};
    float positionLimit_ = 0.0f;
};

void Fit::Run() {
    ModuleState& module = Module();
    RunArrays& run = module.run;
    const auto x = static_cast<float>(a_);
    width_ = WidthInChannels(x);
    tail_ = TailInChannels(x);
    const float ln2 = std::log(2.0f);
    Parameters p;
    p.value[kAmplitude] = run.area[a_];
    p.value[kPosition] = run.centroid[a_] - x;
    p.value[kWidth] = width_ / (2.0f * std::sqrt(ln2));
    p.value[kTail] = tail_ / ln2;
    // The comparisons are negated so that NaN is turned away too. Returning here leaves the run
    // arrays untouched.
    if (!(p.value[kAmplitude] > 0.0f) || !(p.value[kWidth] > 0.0f) || !std::isfinite(tail_)) {
        return;
    }
    // Both ranges are capped at the size of the scratch profiles. At six tail lengths the
    // exponential has fallen to 2^-6, about 1.6 percent, because the tail parameter is the length
    // divided by ln 2.
    gaussHalfRange_ = std::clamp(TruncToInt(1.7 * width_ + 1.0), int32_t{1}, kProfileHalfRange);
    tailLength_ = std::clamp(TruncToInt(6.0 * tail_ + 0.5), int32_t{0}, kProfileHalfRange);
    // The window reaches further down than up because the tail lies on the low side. With width 10
    // and tail 2 it extends 22 channels below and 16 above, cut at the ends of the spectrum. The
    // upper sum is formed in 64 bits so that it cannot overflow.
    from_ = std::max(a_ - TruncToInt(3.0 * tail_ + 1.5 * width_ + 1.0), 0);
    to_ = static_cast<int32_t>(std::min<int64_t>(
        static_cast<int64_t>(a_) + TruncToInt(1.5 * width_ + 1.0), module.channelCount - 1));
    // The largest position shift per step, in channels: 0.4 for a width of 4, and 1 from a width
    // of 10 upwards.
    positionLimit_ = std::min(0.1f * width_, 1.0f);

    Evaluation e = Evaluate(p);
    Parameters previous = p;
    Evaluation previousEvaluation = e;
    bool lastIteration = false;
    for (int32_t iteration = 1; iteration <= kMaxFitIterations; ++iteration) {
        // Judges the step made in the previous iteration, so the first one has nothing to compare.
        // After a rollback the model array still shows the rejected step until Evaluate runs again
        // below.
        if (iteration >= 2 && e.chi > previousEvaluation.chi) {
            // The step made things worse: take it back and go more carefully.
            p = previous;
            e = previousEvaluation;
            for (float& d : damping_) {
                d *= 0.8f;
            }
            positionLimit_ *= 0.5f;
        }
        previous = p;
        previousEvaluation = e;
        Parameters next = Step(p, e);
        bool converged = Converged(p, next);
        p = next;
        e = Evaluate(p);
        // Convergence is acted on one iteration late, so one more step follows the one that met
        // the limits.
        if (lastIteration) {
            break;
        }
        lastIteration = converged;
    }
    // The loop tests a step only at the start of the next iteration, so the final step is tested
    // here. Evaluating again, instead of copying the saved result, brings the model and residual
    // arrays back in line with the parameters kept.
    if (e.chi > previousEvaluation.chi) {
        p = previous;
        e = Evaluate(p);
    }
    Accept(p, e);
}

// First sums each factor over its whole range for normalisation, then folds the two for every
// channel of the window. Position and width enter only the Gaussian and the tail only the
// exponential, so each derivative needs the sum of just one factor.
Evaluation Fit::Evaluate(const Parameters& p) {
    RunArrays& run = Module().run;
    const float o = p.value[kAmplitude];
    const float t = p.value[kPosition];
    const float u = p.value[kWidth];
    const float v = p.value[kTail];
    const float u2 = u * u;
    CenteredProfile& gauss = scratch_.gauss;
    std::vector<float>& tail = scratch_.tail;

    Moments sumPosition, sumWidth, sumTail;
    for (int32_t j = -gaussHalfRange_; j <= gaussHalfRange_; ++j) {
        float dj = static_cast<float>(j) - t;
        float g = std::exp(-dj * dj / u2);
        gauss[j] = g;
        sumPosition.value += g;
        sumPosition.first += g * 2.0f * dj / u2;
        sumPosition.second += g * (4.0f * dj * dj / (u2 * u2) - 2.0f / u2);
        sumWidth.first += g * 2.0f * dj * dj / (u2 * u);
        sumWidth.second +=
            g * (4.0f * dj * dj * dj * dj / (u2 * u2 * u2) - 6.0f * dj * dj / (u2 * u2));
    }
    sumWidth.value = sumPosition.value;
    for (int32_t k = 0; k <= tailLength_; ++k) {
        auto l = static_cast<float>(-k);
        // Without a tail the factor is a single 1 at offset 0, which leaves the pure Gaussian and
        // avoids dividing by zero.
        float value = v > 0.0f ? std::exp(l / v) : (k == 0 ? 1.0f : 0.0f);
        tail[k] = value;
        sumTail.value += value;
        if (v > 0.0f) {
            sumTail.first += value * (-l / (v * v));
            sumTail.second += value * (l * l / (v * v * v * v) + 2.0f * l / (v * v * v));
        }
    }

    Evaluation e;
    float varianceAmplitude = 0.0f;
    float variancePosition = 0.0f;
    for (int32_t k = from_; k <= to_; ++k) {
        const int32_t d = k - a_;
        Moments cPosition, cWidth, cTail;
        // Keeps both indices inside their profiles. With a half range of 18, a tail length of 12
        // and d = -20, l runs from -12 to -2 and j from -8 to -18. Where the ranges do not meet,
        // the loop is empty and the shape is 0.
        const int32_t lowest = std::max(-tailLength_, d - gaussHalfRange_);
        const int32_t highest = std::min(0, d + gaussHalfRange_);
        for (int32_t l = lowest; l <= highest; ++l) {
            const int32_t j = d - l;
            const float g = gauss[j];
            const float tl = tail[-l];
            const float dj = static_cast<float>(j) - t;
            const float gt = g * tl;
            cPosition.value += gt;
            cPosition.first += gt * 2.0f * dj / u2;
            cPosition.second += gt * (4.0f * dj * dj / (u2 * u2) - 2.0f / u2);
            cWidth.first += gt * 2.0f * dj * dj / (u2 * u);
            cWidth.second +=
                gt * (4.0f * dj * dj * dj * dj / (u2 * u2 * u2) - 6.0f * dj * dj / (u2 * u2));
            if (v > 0.0f) {
                const auto fl = static_cast<float>(l);
                cTail.first += gt * (-fl / (v * v));
                cTail.second += gt * (fl * fl / (v * v * v * v) + 2.0f * fl / (v * v * v));
            }
        }
        cWidth.value = cTail.value = cPosition.value;
        const Moments nPosition = Normalised(cPosition, sumPosition, sumTail.value);
        const Moments nWidth = Normalised(cWidth, sumWidth, sumTail.value);
        const Moments nTail = Normalised(cTail, sumTail, sumPosition.value);
        const float shape = nPosition.value;

        const float counts = run.counts[k];
        const float baseline = run.baseline[k];
        const float model = o * shape + baseline;
        // The added 1 keeps sigma above zero in empty channels. The quadratic term stands for a 1
        // percent relative error and equals the counts themselves at 10000, so very high channels
        // do not dominate the fit.
        const float variance = counts * (1.0f + 0.0001f * counts) + baseline + 1.0f;
        const float sigma = std::sqrt(variance);
        const float residual = (model - counts) / sigma;
        run.model[k] = model;
        run.weightedResidual[k] = residual;
        e.chi += (model - counts) * residual;

        const std::array<float, kParameterCount> first{shape, o * nPosition.first, o * nWidth.first,
                                                       o * nTail.first};
        // The model is linear in the amplitude, so its second derivative there is zero.
        const std::array<float, kParameterCount> second{0.0f, o * nPosition.second,
                                                        o * nWidth.second, o * nTail.second};
        for (int32_t q = 0; q < kParameterCount; ++q) {
            e.gradient[q] += 2.0f * residual * first[q];
            e.curvature[q] += 2.0f * (first[q] * first[q] / sigma + residual * second[q]);
        }
        // Propagates the scatter of the data, taken as counts plus baseline, into the parameter.
        // The factor 2 and the division by the curvature follow after the loop.
        varianceAmplitude += first[kAmplitude] * first[kAmplitude] * (counts + baseline) / variance;
        variancePosition += first[kPosition] * first[kPosition] * (counts + baseline) / variance;
    }
    if (v <= 0.0f) {
        // Without a tail the tail stays at zero length.
        e.gradient[kTail] = 0.0f;
        e.curvature[kTail] = 0.0f;
    }
    // Only a positive curvature marks a minimum; otherwise the uncertainty stays 0 and Accept does
    // not store it.
    if (e.curvature[kAmplitude] > 0.0f) {
        e.sigmaAmplitude = 2.0f * std::sqrt(varianceAmplitude) / e.curvature[kAmplitude];
    }
    if (e.curvature[kPosition] > 0.0f) {
        e.sigmaPosition = 2.0f * std::sqrt(variancePosition) / e.curvature[kPosition];
    }
    return e;
}

// Moves each parameter independently by a damped Newton step with a bounded length. Amplitude,
// width and tail change by a factor of at least 0.5 or 0.8, so positive values stay positive.
Parameters Fit::Step(const Parameters& p, const Evaluation& e) const {
    const float o = p.value[kAmplitude];
    const float t = p.value[kPosition];
    const float u = p.value[kWidth];
    const float v = p.value[kTail];
    const std::array<float, kParameterCount> limit{0.5f * o, positionLimit_, 0.2f * u, 0.2f * v};
    const std::array<float, kParameterCount> down{o * 0.5f, t - positionLimit_, u * 0.8f, v * 0.8f};
    const std::array<float, kParameterCount> up{o * 1.5f, t + positionLimit_, u * 1.2f, v * 1.2f};
    Parameters next = p;
    for (int32_t q = 0; q < kParameterCount; ++q) {
        const float g = e.gradient[q];
        const float h = e.curvature[q];
        const float damping = damping_[q];
        // Comparing products avoids dividing by a tiny curvature. For a width of 6 with g = 2, h =
        // 4 and damping 0.75, 1.5 < 4.8 holds and the result is 5.625. If the step is too long or
        // the curvature not positive, the parameter moves by the full limit against the gradient;
        // a zero gradient leaves it alone.
        if (h > 0.0f && std::fabs(damping * g) < h * limit[q]) {
            next.value[q] = p.value[q] - damping * g / h;
        } else if (g > 0.0f && damping > 0.0f) {
            next.value[q] = down[q];
        } else if (g < 0.0f && damping > 0.0f) {
            next.value[q] = up[q];
        }
    }
    if (v <= 0.0f) {
        next.value[kTail] = 0.0f;
    }
    return next;
}

// Position is judged in absolute channels, the others relative to their new value: 0.1 percent for
// the amplitude, 0.5 percent for width and tail.
bool Fit::Converged(const Parameters& before, const Parameters& after) const {
    auto change = [&](Parameter q) { return std::fabs(after.value[q] - before.value[q]); };
    const float v = after.value[kTail];
    // A tail held at zero does not move and counts as settled.
    bool tailSettled = v <= 0.0f || change(kTail) < 0.005f * v;
    return change(kAmplitude) <= 0.001f * after.value[kAmplitude] && change(kPosition) <= 0.05f &&
           change(kWidth) <= 0.005f * after.value[kWidth] && tailSettled;
}

// Takes all parameters or none. A rejected fit keeps the searched area and centroid, although the
// model and residual arrays have already been overwritten. Reaching the iteration limit is not by
// itself a reason to reject.
void Fit::Accept(const Parameters& p, const Evaluation& e) const {
    RunArrays& run = Module().run;
    const float ln2 = std::log(2.0f);
    const float fittedWidth = 2.0f * std::sqrt(ln2) * p.value[kWidth];
    const float fittedTail = ln2 * p.value[kTail];
    const float centroid = static_cast<float>(a_) + p.value[kPosition];
    const float searched = run.centroid[a_];
    // NaN in width, tail or centroid fails its range check; the amplitude has no range, so it
    // needs the explicit test. With an expected tail of 0 both bounds are 0 and a fitted 0 passes.
    const bool plausible = fittedWidth <= 3.0f * width_ && fittedWidth >= 0.5f * width_ &&
                           fittedTail <= 4.0f * tail_ && fittedTail >= 0.3f * tail_ &&
                           centroid >= searched - 0.5f * width_ &&
                           centroid <= searched + 0.5f * width_ &&
                           std::isfinite(p.value[kAmplitude]);
    if (!plausible) {
        return;
    }
    run.fittedWidth[a_] = fittedWidth;
    run.fittedTail[a_] = fittedTail;
    run.area[a_] = p.value[kAmplitude];
    run.centroid[a_] = centroid;
    // Without a usable curvature the earlier uncertainty stays in place.
    if (e.curvature[kAmplitude] > 0.0f) {
        run.sigma[a_] = e.sigmaAmplitude;
    }
    if (e.curvature[kPosition] > 0.0f) {
        run.positionUncertainty[a_] = e.sigmaPosition;
    }
}

}  // namespace

bool PeakFitScratch::Obtain() {
    if (!gauss.Obtain()) {
        return false;
    }
    try {
        // One entry more than the half range, because tail offsets run from 0 up to and including
        // it.
        tail.assign(kProfileHalfRange + 1, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The range check protects the run arrays, which are indexed by this channel. Nothing is returned;
// the outcome shows only in those arrays.
void FitPeak(int32_t channel, PeakFitScratch& scratch) {
    const ModuleState& module = Module();
    if (channel < 0 || channel >= module.channelCount) {
        return;
    }
    Fit(channel, scratch).Run();
}

}  // namespace isoscan
