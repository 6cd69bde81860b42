#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace qarn::emulator {

// A physical quantity tabulated against energy, rows in ascending energy.
using EnergyTable = std::vector<std::pair<double, double>>;

// Log-log interpolation, as such tables are meant to be read; clamped to
// the end values outside the table.
inline double InterpolateLogLog(const EnergyTable& table, double energy) {
    if (energy <= table.front().first) {
        return table.front().second;
    }
    if (energy >= table.back().first) {
        return table.back().second;
    }
    auto upper = std::upper_bound(table.begin(), table.end(), energy,
                                  [](double e, const auto& row) { return e < row.first; });
    auto lower = upper - 1;
    double t = std::log(energy / lower->first) / std::log(upper->first / lower->first);
    return std::exp(std::log(lower->second) + t * std::log(upper->second / lower->second));
}

}  // namespace qarn::emulator
