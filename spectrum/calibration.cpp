/*
 * Turns the instrument's temperature table into one energy scale and applies such scales.
 * SelectCalibration finds the band of a temperature, falls back to a neighbour when that entry is
 * unusable, and otherwise interpolates towards the next band. The resulting EnergyCalibration
 * feeds the channel conversions, the two-point record for the identification library and the peak
 * width. ScaleSpectrum works separately on the counts with K1 and K2. Nothing is kept between
 * calls.
 */
#include "spectrum/calibration.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "spectrum/record.h"

namespace qarn::spectrum {

// The result is a fractional channel and is not limited to the spectrum: it can be negative or lie
// past the end.
std::optional<double> EnergyCalibration::ChannelOf(double energy) const {
    if (b == 0) {
        return std::nullopt;
    }
    return (energy - a) / b;
}

ReferenceChannels ReferenceChannelsOf(const EnergyCalibration& calibration) {
    const auto channel1 = calibration.ChannelOf(kReferenceEnergy1);
    const auto channel2 = calibration.ChannelOf(kReferenceEnergy2);
    if (!channel1 || !channel2) {
        return {};
    }
    return {*channel1, *channel2};
}

::CalibrationRecord IdentificationCalibration(const EnergyCalibration& calibration) {
    // With B = 0 both channels come back as 0 while the energies are still filled in, so a record
    // without a scale shows by its channels.
    const ReferenceChannels channels = ReferenceChannelsOf(calibration);
    ::CalibrationRecord record{};
    record.kind = 2;
    record.status = 1;
    record.channel1 = static_cast<float>(channels.channel1);
    record.energy1 = static_cast<float>(kReferenceEnergy1);
    record.channel2 = static_cast<float>(channels.channel2);
    record.energy2 = static_cast<float>(kReferenceEnergy2);
    return record;
}

namespace {

// An entry the instrument never wrote (erased memory reads as all ones, that
// is not-a-number) has no usable scale.
bool Present(const link::TableEntry& entry) {
    // K1 and K2 are left out on purpose: an entry with a good scale but unusable coefficients
    // still counts, and Coefficient turns those into 0.
    return std::isfinite(entry.a) && std::isfinite(entry.b) && std::isfinite(entry.dFwhm);
}

// The present entry nearest to band j, the colder one first; none when the
// table holds none.
std::optional<int> NearestPresent(const link::TemperatureTable& table, int j) {
    // Distance 0 tries the band itself, and 19 reaches the far end from either side. For j = 16
    // with 15 to 17 missing, distance 2 tries 14 before 18 and returns 14.
    for (int distance = 0; distance < kTemperatureBandCount; ++distance)
        for (const int band : {j - distance, j + distance})
            if (band >= 0 && band < kTemperatureBandCount &&
                Present(table[static_cast<size_t>(band)]))
                return band;
    return std::nullopt;
}

double Coefficient(double k) {
    return std::isfinite(k) ? k : 0.0;
}

EnergyCalibration EntryCalibration(const link::TableEntry& entry) {
    return {entry.a, entry.b, entry.dFwhm, Coefficient(entry.k1), Coefficient(entry.k2)};
}

}  // namespace

EnergyCalibration SelectCalibration(const link::TemperatureTable& table, int temperature) {
    const int j = TemperatureBand(temperature);
    const link::TableEntry& entry = table[static_cast<size_t>(j)];
    if (!Present(entry)) {
        // The nearest band the instrument has, as it is; without any, no scale.
        const std::optional<int> nearest = NearestPresent(table, j);
        return nearest ? EntryCalibration(table[static_cast<size_t>(*nearest)])
                       : EnergyCalibration{};
    }
    EnergyCalibration calibration = EntryCalibration(entry);
    // The test for the last band must come first, as it keeps table[j + 1] from being read past
    // the end.
    if (j == kTemperatureBandCount - 1 || !Present(table[static_cast<size_t>(j + 1)]))
        return calibration;
    const link::TableEntry& next = table[static_cast<size_t>(j + 1)];
    // Band j starts at e degrees and the next one at f. For 21 degrees j is 14, e = 20 and f = 24,
    // so the entry weighs 3/4 and the next 1/4. Below the first band t is less than e and the same
    // formula extrapolates.
    const double e = (j - 9) * 4.0;
    const double f = (j - 8) * 4.0;
    const double t = temperature;
    auto interpolate = [&](double x, double y) { return (x * (f - t) + y * (t - e)) / (f - e); };
    calibration.a = interpolate(entry.a, next.a);
    calibration.b = interpolate(entry.b, next.b);
    calibration.dFwhm = interpolate(entry.dFwhm, next.dFwhm);
    return calibration;
}

double PeakWidthAt(double settingFwhm, const EnergyCalibration& calibration) {
    return static_cast<double>(static_cast<float>(calibration.dFwhm)) + settingFwhm;
}

// Boundary i, at i - K1/i - K2/i^2 on the old scale, is the upper edge of new channel i - 1. Each
// new channel collects the old counts between its two edges, and an old channel cut by an edge is
// shared out through the carry.
void ScaleSpectrum(std::span<uint32_t> counts, double k1, double k2, uint16_t* backgroundChannel) {
    // Coefficients that are no numbers describe no scale at all.
    if ((k1 == 0 && k2 == 0) || !std::isfinite(k1) || !std::isfinite(k2)) {
        // Zero coefficients must leave early: the loop below would empty channels 0 and 1 even
        // then.
        return;
    }
    const int64_t n = static_cast<int64_t>(counts.size());
    if (n < 3) {
        return;
    }
    auto old = [&](int64_t channel) -> int64_t {
        return channel >= 0 && channel < n ? counts[static_cast<size_t>(channel)] : 0;
    };
    // Boundaries far outside the spectrum read as empty channels; the cast
    // below must stay in range.
    auto whole = [](double x) { return static_cast<int64_t>(std::clamp(x, -1e15, 1e15)); };
    // The old counts are still read while new ones are produced, so the result needs a buffer of
    // its own.
    std::vector<uint32_t> scaled(counts.size(), 0);
    double previous = 0;
    double boundary = 0;
    int64_t carry = 0;
    // Without a background channel the move counts as done, which keeps the null pointer from
    // being read.
    bool backgroundMoved = backgroundChannel == nullptr;
    for (int64_t i = 2; i <= n - 1; ++i) {
        boundary = static_cast<double>(i) - k1 / static_cast<double>(i) -
                   k2 / (static_cast<double>(i) * static_cast<double>(i));
        if (!backgroundMoved && static_cast<uint16_t>(whole(previous)) >= *backgroundChannel) {
            *backgroundChannel = static_cast<uint16_t>(i - 1);
            backgroundMoved = true;
        }
        // New channels whose lower edge lies below old channel 2 stay 0.
        if (previous >= 2.0) {
            const int64_t lo = whole(previous);
            const int64_t hi = whole(boundary);
            const int64_t k = hi > lo ? hi : lo + 1;
            const int64_t newCarry =
                whole((boundary - static_cast<double>(hi)) * static_cast<double>(old(k)));
            // Takes what the previous channel left of old channel lo and adds the share of the
            // channel cut by the upper edge. With K1 = 1 and edges 3.75 and 4.8, old counts of 40
            // and 51 give 40 - 30 + 40 = 50.
            int64_t sum = old(lo) - carry + newCarry;
            for (int64_t c = lo + 1; c < hi && c < n; ++c) {
                sum += old(c);
            }
            // The subtraction can go below 0 and the sum can exceed 32 bits, so it is limited
            // before the cast.
            scaled[static_cast<size_t>(i - 1)] =
                static_cast<uint32_t>(std::clamp<int64_t>(sum, 0, UINT32_MAX));
            carry = newCarry;
        }
        previous = boundary;
    }
    // The last new channel has no upper edge of its own; it gets the rest of the old channel cut
    // by the final boundary.
    const int64_t last = old(whole(boundary)) - carry;
    scaled[static_cast<size_t>(n - 1)] =
        static_cast<uint32_t>(std::clamp<int64_t>(last, 0, UINT32_MAX));
    std::copy(scaled.begin(), scaled.end(), counts.begin());
}

}  // namespace qarn::spectrum
