/*
 * Computes the bounded integers that dose-rate reporting and the gamma alarm tone work with.
 */
#include "measure/measurement_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qarn::measure {

void MeasurementState::SetDoseRateForReporting(double svPerHour) {
    const double value = svPerHour * 1e8;
    const double limit = std::numeric_limits<int32_t>::max();
    // NaN and infinity become 0, while 50 Sv/h, or 5e9, is held at 2147483647 because converting
    // it unclamped would be undefined.
    doseRateForReporting =
        std::isfinite(value) ? int32_t(std::clamp(value, -limit, limit)) : int32_t(0);
}

int GammaAlarmStrength(uint32_t countRate, int backgroundEstimate) {
    const uint32_t background = backgroundEstimate > 0 ? uint32_t(backgroundEstimate) : 1;
    // A rate of 250 over 100 gives 2, and 50 over 100 gives 0.
    return int(std::min<uint32_t>(countRate / background, std::numeric_limits<int>::max()));
}

}  // namespace qarn::measure
