/*
 * Resets a spectrum record and turns raw readings into small bounded numbers; out-of-range input
 * is clamped or given a fixed fallback, not reported as an error.
 */
#include "spectrum/record.h"

#include <algorithm>
#include <cmath>

namespace qarn::spectrum {

void SpectrumRecord::Clear() {
    const int32_t keptCountRate = countRate;
    *this = SpectrumRecord{};
    countRate = keptCountRate;
}

int SpectrumRecord::ValidChannelCount() const {
    return std::clamp<int64_t>(channelCount, 0, static_cast<int64_t>(channels.size()));
}

int TemperatureBand(int temperature) {
    // The cast drops the fraction: 21 gives 57 * 0.25 = 14.25 and so band 14.
    const int band = static_cast<int>((static_cast<double>(temperature) + 36.0) * 0.25);
    return std::clamp(band, 0, kTemperatureBandCount - 1);
}

int SpectrumStatistic(std::span<const uint32_t> channels, int count) {
    const size_t n = std::min(channels.size(), static_cast<size_t>(std::max(count, 0)));
    int32_t highest = 0;
    for (size_t i = 0; i < n; ++i) {
        // A count from 0x80000000 up turns negative here and never becomes the highest.
        highest = std::max(highest, static_cast<int32_t>(channels[i]));
    }
    if (highest <= 0) {
        return 99;
    }
    // 5 counts give 89.4 and so 89; 4 give exactly 100, which is held to 99.
    const int r = static_cast<int>(200.0 / std::sqrt(static_cast<double>(highest)));
    return r < 100 ? r : 99;
}

int QuickReadoutScale(int compression) {
    switch (compression) {
        case 1:
            return 3;
        case 2:
            return 2;
        case 4:
            return 1;
        default:
            return 0;
    }
}

}  // namespace qarn::spectrum
