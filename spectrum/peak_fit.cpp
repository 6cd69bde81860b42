#include "spectrum/peak_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qarn::spectrum {

namespace {

// A region or fit never comes closer to either end than this.
constexpr int kEdge = 5;
constexpr int kMostIterations = 50;
// FWHM to sigma: 1 / 2.335.
constexpr double kSigmaPerFwhm = 0.4282655246252677;
// A coarse search never tries more candidates than this, so that absurd
// counts or a runaway width cannot make one fit take unbounded time.
constexpr int64_t kMostCoarseCandidates = 4096;

// The channel means the region search walks on: five channels wide where
// they exist, fewer at the ends.
std::vector<uint32_t> RegionMeans(std::span<const uint32_t> counts) {
    const int n = static_cast<int>(counts.size());
    std::vector<uint32_t> means(counts.size());
    for (int i = 0; i < n; ++i) {
        const int from = std::max(0, i - 2);
        const int to = std::min(n - 1, i + 2);
        uint64_t sum = 0;
        for (int j = from; j <= to; ++j)
            sum += counts[static_cast<size_t>(j)];
        means[static_cast<size_t>(i)] =
            static_cast<uint32_t>(sum / static_cast<uint64_t>(to - from + 1));
    }
    return means;
}

// The fit's state: the three parameters, the fitted range [x0, x1) and its
// background line.
class GaussianFit {
  public:
    GaussianFit(std::span<const uint32_t> counts, int x0) : m_counts(counts), m_x0(x0) {}

    float centroid = 0;
    float amplitude = 0;
    float fwhm = 0;

    // Sets the range end to the centroid plus `sigmas` sigma and draws the
    // background line through the five-channel means at both ends.
    void SetRangeEnd(double sigmas) {
        const int highest = static_cast<int>(m_counts.size()) - 3;  // its mean still exists
        const int64_t end =
            static_cast<int64_t>(centroid) + static_cast<int64_t>(sigmas * Sigma(fwhm));
        m_x1 = static_cast<int>(std::clamp<int64_t>(end, m_x0 + 1, highest));
        m_slope = (Mean(m_x1) - Mean(m_x0)) / (m_x1 - m_x0);
        m_offset = Mean(m_x0) - m_slope * m_x0;
    }
    double Background(double x) const { return m_slope * x + m_offset; }

    // Sum of the squared residuals over the range for these parameters.
    double Error(double c, double a, double w) const {
        const double sigma = Sigma(w);
        if (!(sigma > 0))
            return std::numeric_limits<double>::infinity();
        const double twoSigmaSquared = 2 * sigma * sigma;
        double sum = 0;
        for (int x = m_x0; x < m_x1; ++x) {
            const double model = a * std::exp(-(x - c) * (x - c) / twoSigmaSquared) + Background(x);
            const double residual = m_counts[static_cast<size_t>(x)] - model;
            sum += residual * residual;
        }
        return sum;
    }

    enum class Parameter { kCentroid, kAmplitude, kFwhm };

    // Tries `count` candidates from `from` in steps of `step` for one
    // parameter; the first with the smallest error wins. None with a finite
    // error leaves the parameter as it was.
    void Search(Parameter which, double from, double step, int64_t count) {
        float& value = Value(which);
        double best = std::numeric_limits<double>::infinity();
        float chosen = value;
        for (int64_t j = 0; j < count; ++j) {
            const float candidate = static_cast<float>(from + step * static_cast<double>(j));
            const double error = ErrorWith(which, candidate);
            if (error < best) {
                best = error;
                chosen = candidate;
            }
        }
        value = chosen;
    }

    // The coarse search: `count` whole steps around the value.
    void SearchCoarse(Parameter which, int64_t count) {
        count = std::min(count, kMostCoarseCandidates);
        if (count <= 0)
            return;
        Search(which, static_cast<double>(Value(which)) - static_cast<double>(count / 2), 1.0,
               count);
    }

    // Twenty candidates from the value less ten steps.
    void SearchFine(double step) {
        for (Parameter which : {Parameter::kCentroid, Parameter::kAmplitude, Parameter::kFwhm})
            Search(which, static_cast<double>(Value(which)) - 10 * step, step, 20);
    }

    static double Sigma(double fwhm) { return fwhm * kSigmaPerFwhm; }

  private:
    float& Value(Parameter which) {
        switch (which) {
            case Parameter::kCentroid:
                return centroid;
            case Parameter::kAmplitude:
                return amplitude;
            case Parameter::kFwhm:
                break;
        }
        return fwhm;
    }

    double ErrorWith(Parameter which, float candidate) const {
        switch (which) {
            case Parameter::kCentroid:
                return Error(candidate, amplitude, fwhm);
            case Parameter::kAmplitude:
                return Error(centroid, candidate, fwhm);
            case Parameter::kFwhm:
                break;
        }
        return Error(centroid, amplitude, candidate);
    }

    double Mean(int x) const {
        double sum = 0;
        for (int j = x - 2; j <= x + 2; ++j)
            sum += m_counts[static_cast<size_t>(j)];
        return sum / 5;
    }

    std::span<const uint32_t> m_counts;
    int m_x0;
    int m_x1 = 0;
    double m_slope = 0;
    double m_offset = 0;
};

// The coarse step count of the amplitude: a thousandth, a hundredth, a tenth
// or a third of it, by its size.
int64_t AmplitudeSteps(float amplitude) {
    const auto whole = static_cast<int64_t>(amplitude);
    if (amplitude > 10000)
        return whole / 1000;
    if (amplitude > 1000)
        return whole / 100;
    if (amplitude > 100)
        return whole / 10;
    return whole / 3;
}

}  // namespace

std::optional<PeakRegion> FindPeakRegion(std::span<const uint32_t> counts, int markerChannel) {
    const int n = static_cast<int>(counts.size());
    const int m = markerChannel;
    if (m < kEdge || n - m < kEdge)
        return std::nullopt;
    const std::vector<uint32_t> s = RegionMeans(counts);
    auto at = [&s](int i) { return s[static_cast<size_t>(i)]; };

    // Left from the marker to a channel that rises from both left of it.
    int a = m;
    while (a > kEdge && !(at(a) >= at(a - 1) && at(a) >= at(a - 2)))
        --a;
    if (a <= kEdge)
        return std::nullopt;

    // On down the flank to its inflection. A fall between two channels counts
    // as a very large rise, as unsigned differences have it.
    auto rise = [&at](int k) { return static_cast<uint32_t>(at(k) - at(k - 1)); };
    do {
        --a;
        if (a <= kEdge)
            return std::nullopt;
    } while (rise(a) >= rise(a + 1));

    // Right from the inflection to the top.
    int t = a;
    while (n - t > kEdge && !(at(t) >= at(t + 1) && at(t) >= at(t + 2)))
        ++t;
    if (n - t <= kEdge)
        return std::nullopt;

    const int margin = (n < 900 ? t / 80 : t / 160) + 1;
    return PeakRegion{a - margin, 2 * (t + margin) - a};
}

std::optional<PeakFit> FitPeak(std::span<const uint32_t> counts, int first, int last) {
    const int n = static_cast<int>(counts.size());
    const int p = first;
    const int length = last - first;
    if (p < kEdge || last > n - kEdge || length <= 4)
        return std::nullopt;
    const auto size = static_cast<size_t>(length);

    // Five-channel sums, their differences and the smoothed derivative.
    std::vector<int64_t> s(size);
    for (int k = 0; k < length; ++k) {
        int64_t sum = 0;
        for (int j = p + k - 2; j <= p + k + 2; ++j)
            sum += counts[static_cast<size_t>(j)];
        s[static_cast<size_t>(k)] = sum / 5;
    }
    std::vector<int64_t> d(size, 0);
    for (int k = 1; k < length; ++k)
        d[static_cast<size_t>(k)] = s[static_cast<size_t>(k)] - s[static_cast<size_t>(k - 1)];
    std::vector<double> derivative(size, 0.0);
    for (int k = 3; k <= length - 3; ++k) {
        int64_t sum = 0;
        for (int j = k - 2; j <= k + 2; ++j)
            sum += d[static_cast<size_t>(j)];
        derivative[static_cast<size_t>(k)] = 0.2 * static_cast<double>(sum);
    }
    auto D = [&derivative](int k) { return derivative[static_cast<size_t>(k)]; };
    auto S = [&s](int k) { return s[static_cast<size_t>(k)]; };

    // The steepest fall, then left to the top where the derivative turns.
    int g = 0;
    for (int k = 1; k < length; ++k)
        if (D(k) < D(g))
            g = k;
    if (!(D(g) < 0))
        return std::nullopt;
    while (!(D(g + 1) <= 0 && D(g) <= 0 && D(g - 1) >= 0 && D(g - 2) >= 0)) {
        if (--g <= 2)
            return std::nullopt;
    }

    // The steepest rise left of the top, then left to its foot.
    int f = -1;
    double steepest = D(g);
    for (int k = g; k >= 3; --k) {
        if (D(k) > steepest) {
            steepest = D(k);
            f = k;
        }
    }
    if (f < 0)
        return std::nullopt;
    while (!(D(f + 1) >= 0 && D(f) >= 0 && D(f - 1) <= 0 && D(f - 2) <= 0)) {
        if (--f < 2)
            return std::nullopt;
    }

    // Half height on the rising flank gives the starting width.
    const int64_t halfHeight = S(f) + (S(g) - S(f)) / 2;
    int l = g;
    while (!(S(l) >= halfHeight && halfHeight >= S(l - 1) && halfHeight >= S(l - 2) &&
             S(l + 1) >= halfHeight)) {
        if (--l <= f)
            return std::nullopt;
    }
    if (g == l)
        return std::nullopt;

    GaussianFit fit(counts, p + f);
    fit.centroid = static_cast<float>(p + g);
    fit.amplitude = static_cast<float>(S(g));
    fit.fwhm = static_cast<float>(2 * (g - l));
    fit.SetRangeEnd(4.0);
    fit.amplitude -= static_cast<float>(static_cast<int64_t>(fit.Background(fit.centroid)));

    using Parameter = GaussianFit::Parameter;
    for (int iteration = 0; iteration < kMostIterations; ++iteration) {
        const float startCentroid = fit.centroid;
        const float startAmplitude = fit.amplitude;
        const float startFwhm = fit.fwhm;

        fit.SearchCoarse(Parameter::kCentroid, static_cast<int64_t>(GaussianFit::Sigma(fit.fwhm)));
        fit.SearchCoarse(Parameter::kAmplitude, AmplitudeSteps(fit.amplitude));
        fit.SearchCoarse(Parameter::kFwhm, static_cast<int64_t>(fit.fwhm));
        fit.SetRangeEnd(3.5);
        fit.SearchFine(0.1);
        fit.SetRangeEnd(3.5);
        fit.SearchFine(0.01);

        if (fit.centroid == startCentroid && fit.amplitude == startAmplitude &&
            fit.fwhm == startFwhm)
            break;
        fit.SetRangeEnd(3.5);
    }

    PeakFit result;
    result.centroid = fit.centroid;
    result.fwhm = fit.fwhm;
    result.amplitude = fit.amplitude;
    result.area = fit.amplitude * fit.fwhm;
    return result;
}

}  // namespace qarn::spectrum
