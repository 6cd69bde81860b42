/*
 * Turns channels into energies and back with a quadratic, models peak width and tail over energy,
 * and puts a new calibration in force. ApplyCalibrationRecord checks a copy of the record, shifts
 * its points by CentroidCorrection, fits coefficients, tests them with Plausible and then stores
 * them in the module state that the conversion functions read. The shift needs width and tail in
 * channels, so it is worked out with the calibration still in force. Fwhm and Tail may rewrite the
 * shared settings, so even asking for a width can change state.
 */
#include "isoscan/calibration.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "isoscan/efficiency.h"
#include "isoscan/report.h"
#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

// Limits width and tail together: the Gaussian and its shifted copies have to fit into this many
// channels on either side.
constexpr int32_t kProfileHalfRange = 1000;

CalibrationRecord& InForce() {
    return Module().calibration;
}

struct Coefficients {
    float slope;
    float offset;
    float quadratic;
};

// The calibration must rise through the spectrum and give a positive energy a third of the way in.
bool Plausible(const Coefficients& c) {
    const ModuleState& module = Module();
    auto first = static_cast<float>(module.firstChannel);
    auto last = static_cast<float>(module.lastChannel);
    float z = (last - first) * (1.0f / 3.0f) + first;
    // The gradient is linear in the channel, so positive values at both ends make it positive in
    // between. NaN coefficients fail the comparisons and are rejected.
    return c.quadratic * z * z + c.slope * z + c.offset > 0.0f &&
           2.0f * first * c.quadratic + c.slope > 0.0f &&
           2.0f * last * c.quadratic + c.slope > 0.0f;
}

// One append, so that a formula is in the report whole or not at all.
void AppendFormula(const Coefficients& c) {
    std::string formula = FormatC("E= %4.3f*n", static_cast<double>(c.slope));
    formula += c.offset >= 0.0f ? " + " : " - ";
    formula += FormatC("%4.3f", static_cast<double>(std::fabs(c.offset)));
    formula += c.quadratic >= 0.0f ? " + " : " - ";
    formula += FormatC("%4.3e*n", static_cast<double>(std::fabs(c.quadratic)));
    // The superscript is added as UTF-16 after the conversion, so it does not pass through
    // FromAnsi.
    AppendText(FromAnsi(formula) + u"²\r\n\r\n");
}

// Lets a rejection be written as one return statement. ApplyCalibrationRecord takes this way out
// before it writes to the calibration in force.
bool Fail() {
    AppendNumbered(1005);
    return false;
}

struct Point {
    float channel;
    float energy;
};

bool CheckKindTwo(const CalibrationRecord& r) {
    // Equal channels would make the fit divide by zero. A falling pair is turned away here when
    // the lower channel comes first; given the other way round it is left to the gradient test in
    // Plausible.
    return r.channel1 >= 0.0f && r.channel2 >= 0.0f && r.channel1 != r.channel2 &&
           r.energy1 != r.energy2 && (r.energy1 <= r.energy2 || r.channel1 >= r.channel2);
}

bool CheckKindThree(const CalibrationRecord& r) {
    std::array<Point, 3> p = {
        {{r.channel1, r.energy1}, {r.channel2, r.energy2}, {r.channel3, r.energy3}}};
    // Runs to the third point although that has no partner left, so that its channel is checked
    // for a negative value too.
    for (std::size_t i = 0; i < 3; ++i) {
        if (p[i].channel < 0.0f) {
            return false;
        }
        for (std::size_t j = i + 1; j < 3; ++j) {
            if (p[i].channel == p[j].channel || p[i].energy == p[j].energy) {
                return false;
            }
            if (p[i].energy > p[j].energy && p[i].channel < p[j].channel) {
                return false;
            }
        }
    }
    return true;
}

// Point 1 the highest channel, point 2 the lowest, point 3 the middle one.
void OrderKindThree(CalibrationRecord& r) {
    std::array<Point, 3> p = {
        {{r.channel1, r.energy1}, {r.channel2, r.energy2}, {r.channel3, r.energy3}}};
    // CheckKindThree has ruled out equal channels, so the order is unique.
    std::sort(p.begin(), p.end(),
              [](const Point& a, const Point& b) { return a.channel < b.channel; });
    r.channel1 = p[2].channel;
    r.energy1 = p[2].energy;
    r.channel2 = p[0].channel;
    r.energy2 = p[0].energy;
    r.channel3 = p[1].channel;
    r.energy3 = p[1].energy;
}

Coefficients ThroughThreePoints(const CalibrationRecord& r) {
    float a = r.channel1, aE = r.energy1;
    float d = r.channel2, dE = r.energy2;
    float c = r.channel3, cE = r.energy3;
    float n = aE - dE;
    float rr = a - c;
    float s = a - d;
    float u = a * a;
    // Subtracting the points pairwise removes the offset, and combining the two differences
    // removes the slope. The divisor equals (a - c)(a - d)(d - c), which is nonzero for three
    // different channels. Example: (3, 9), (1, 1), (2, 4) give q = (8 - 10) / (8 - 10) = 1, slope
    // 0, offset 0.
    float q = (rr * n - (aE - cE) * s) / ((u - d * d) * rr - (u - c * c) * s);
    float slope = (n - (u - d * d) * q) / s;
    float offset = aE - a * slope - u * q;
    return {slope, offset, q};
}

// Two points (or one point and the origin) with a faint quadratic term that keeps the curve
// close to a straight line over the spectrum.
std::optional<Coefficients> ThroughTwoPoints(const CalibrationRecord& r) {
    auto m = static_cast<float>(Module().lastChannel);
    float w = 0.5f * m;
    float mm = m * m;
    // Comes to about -250.5 m² after the next two steps; this large value is what keeps q small.
    // With m = 511 and a single point at channel 220, 661.66 keV, q is about -1.6e-6, a bend of
    // 0.43 keV at channel 511.
    float r0 = 2.002f * mm;
    r0 = r0 - mm;
    r0 = r0 * -249.99998f;
    float a = r.channel1, aE = r.energy1;
    float d = r.channel2, dE = r.energy2;
    float delta = (a * a + r0) * (d - w) - (d * d + r0) * (a - w);
    if (delta == 0.0f) {
        return std::nullopt;
    }
    float q = ((a - w) * aE - (d - w) * dE) / delta;
    // Solved from the difference of the two point equations, so the curve meets both points
    // whatever q is. With the second point at the origin the offset becomes 0.
    float slope = ((aE - dE) - (a * a - d * d) * q) / (a - d);
    float offset = aE - a * slope - a * a * q;
    return Coefficients{slope, offset, q};
}

}  // namespace

// Converting an out-of-range double to an integer is undefined in C++, so the limits are tested
// first, in double, where both are exact. NaN compares false with everything and needs its own
// test.
int32_t TruncToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int32_t>(value);
}

float EnergyOfChannel(float channel) {
    const CalibrationRecord& c = InForce();
    return c.quadratic * (channel * channel) + c.slope * channel + c.offset;
}

float EnergyOfChannel(int32_t channel) {
    const CalibrationRecord& c = InForce();
    // From channel 46341 on, the square no longer fits into 32 bits.
    auto square = static_cast<float>(static_cast<int64_t>(channel) * channel);
    return c.quadratic * square + c.slope * static_cast<float>(channel) + c.offset;
}

float EnergyGradient(float channel) {
    const CalibrationRecord& c = InForce();
    return 2.0f * c.quadratic * channel + c.slope;
}

int32_t ChannelOfEnergy(float energy) {
    const ModuleState& module = Module();
    const CalibrationRecord& c = InForce();
    int32_t first = module.firstChannel;
    int32_t last = module.lastChannel;
    // Strictly inside the spectrum; the ends and anything beyond are clamped below, and a NaN
    // energy ends at the first channel.
    if (energy > EnergyOfChannel(first) && energy < EnergyOfChannel(last)) {
        float s = c.slope, o = c.offset, q = c.quadratic;
        if (q == 0.0f) {
            return TruncToInt((energy - o) / s + 0.5f);
        }
        // Half the distance between the two roots of the quadratic. Each sign of q has its own
        // branch to pick the root on the rising side of the curve.
        double t = std::sqrt(static_cast<double>(s * s * 0.25f / (q * q) + (energy - o) / q));
        if (q > 0.0f) {
            return TruncToInt(t - static_cast<double>(0.5f * s / q) + 0.5);
        }
        // Example with slope 3.2, offset 2, q = -5e-4 and 317 keV: t = 3100 and 0.5 s / q = -3200,
        // so 0.5 - (-3200 + 3100) = 100.5, which truncates to channel 100.
        return TruncToInt(0.5 - (0.5 * static_cast<double>(s) / static_cast<double>(q) + t));
    }
    return energy > EnergyOfChannel(first) ? last : first;
}

// Type 1 has a width linear in energy; otherwise the square of the width is linear. The line goes
// through the two width settings, with slope and intercept kept from going negative.
float Fwhm(float energy) {
    Settings& s = Module().settings;
    float span = s.energy2 - s.energy1;
    float width = 0.0f;
    if (s.detectorType == 1) {
        // The product is positive only if width and energy change in the same direction, which
        // also keeps a zero span out of the division.
        float f = (s.fwhm2 - s.fwhm1) * span > 0.0f ? (s.fwhm2 - s.fwhm1) / span : 0.0f;
        float h = std::max(s.fwhm1 - s.energy1 * f, 0.0f);
        width = f * energy + h;
        // A clamped line no longer meets the settings, so they are moved onto it. Widths 1 at 100
        // keV and 30 at 1100 keV give f = 0.029 and h = 0, and become 2.9 and 31.9; the next call
        // finds the same line.
        if (h == 0.0f || f == 0.0f) {
            s.fwhm1 = s.energy1 * f + h;
            s.fwhm2 = s.energy2 * f + h;
        }
    } else {
        float f = (s.fwhm2 - s.fwhm1) * span > 0.0f ? (s.fwhm2 * s.fwhm2 - s.fwhm1 * s.fwhm1) / span
                                                    : 0.0f;
        float g = std::max(s.fwhm1 * s.fwhm1 - s.energy1 * f, 0.0f);
        float square = f * energy + g;
        width = square > 0.0f ? std::sqrt(square) : 0.0f;
        if (g == 0.0f || f == 0.0f) {
            s.fwhm1 = std::sqrt(std::max(s.energy1 * f + g, 0.0f));
            s.fwhm2 = std::sqrt(std::max(s.energy2 * f + g, 0.0f));
        }
    }
    // Callers divide by the width, so it never becomes zero.
    return width > 0.0f ? width : 0.1f;
}

// Same scheme as the linear width, for any detector type. Here zero is a valid result and means no
// tail.
float Tail(float energy) {
    Settings& s = Module().settings;
    float span = s.energy2 - s.energy1;
    float e = (s.tail2 - s.tail1) * span > 0.0f ? (s.tail2 - s.tail1) / span : 0.0f;
    float g = std::max(s.tail1 - s.energy1 * e, 0.0f);
    float tail = std::max(e * energy + g, 0.0f);
    if (g == 0.0f || e == 0.0f) {
        s.tail1 = s.energy1 * e + g;
        s.tail2 = s.energy2 * e + g;
    }
    return tail;
}

// Divides keV by keV per channel, so the result depends on the calibration in force at the time of
// the call.
float WidthInChannels(float channel) {
    return Fwhm(EnergyOfChannel(channel)) / EnergyGradient(channel);
}

float TailInChannels(float channel) {
    return Tail(EnergyOfChannel(channel)) / EnergyGradient(channel);
}

// Models the peak as a Gaussian plus copies of it shifted to lower channels with falling weight,
// then measures how far the centroid of its upper half has moved.
float CentroidCorrection(float channel) {
    float width = WidthInChannels(channel);
    float tail = TailInChannels(channel);
    // A gradient of zero or below makes the width infinite or negative; this has to be caught
    // before the value becomes an array bound.
    if (tail == 0.0f || !std::isfinite(width) || !std::isfinite(tail) || width <= 0.0f) {
        return 0.0f;
    }
    int32_t m = std::min(TruncToInt(width), kProfileHalfRange - 1) + 1;
    const float ln2 = std::log(2.0f);
    // Gives the Gaussian half its height at half the width from the centre.
    const float gaussFactor = 4.0f * std::log(0.5f) / (width * width);
    // Profile indices -1000..1000.
    std::array<float, 2 * kProfileHalfRange + 1> profile{};
    std::array<float, 2 * kProfileHalfRange + 1> gauss{};
    for (int32_t j = -m; j <= m; ++j) {
        gauss[j + kProfileHalfRange] = std::exp(gaussFactor * static_cast<float>(j * j));
    }
    // The weight halves with each tail length, so after four of them it is down to 1/16 and the
    // sum stops. Width 6 and tail 2 give m = 7 and shifts -8 to 0, covering indices -15 to 7.
    int32_t tailLength = TruncToInt(4.0 * static_cast<double>(tail) + 0.5);
    int64_t firstShift = -static_cast<int64_t>(tailLength);
    // Cuts the tail off where the lowest index would leave the array. The sum is 64 bits wide
    // because tailLength may be saturated. As m is at most 1000, shift 0 always remains.
    if (-m - static_cast<int64_t>(tailLength) < -kProfileHalfRange) {
        firstShift = m - kProfileHalfRange;
    }
    for (auto i = static_cast<int32_t>(firstShift); i <= 0; ++i) {
        float weight = std::exp(static_cast<float>(i) * ln2 / tail);
        for (int32_t j = -m; j <= m; ++j) {
            profile[j + i + kProfileHalfRange] += gauss[j + kProfileHalfRange] * weight;
        }
    }
    int32_t low = -m + static_cast<int32_t>(firstShift);
    float peak = 0.0f;
    for (int32_t index = low; index <= m; ++index) {
        peak = std::max(peak, profile[index + kProfileHalfRange]);
    }
    float sum = 0.0f;
    float moment = 0.0f;
    for (int32_t index = low; index <= m; ++index) {
        float value = profile[index + kProfileHalfRange];
        // Only the part above half height counts, so the far end of the tail does not pull on the
        // centroid.
        if (value > peak / 2.0f) {
            sum += value;
            moment += static_cast<float>(index) * value;
        }
    }
    return sum == 0.0f ? 0.0f : -moment / sum;
}

void AppendCalibrationFormula() {
    const CalibrationRecord& c = InForce();
    AppendFormula({c.slope, c.offset, c.quadratic});
}

// Kind 0 keeps the calibration in force, -1 brings coefficients, and 1 to 3 bring that many
// points.
bool ApplyCalibrationRecord(const CalibrationRecord* record, bool print) {
    CalibrationRecord copy = record != nullptr ? *record : CalibrationRecord{};
    switch (copy.kind) {
        case 0:
            break;
        case -1: {
            Coefficients given{copy.slope, copy.offset, copy.quadratic};
            if (!Plausible(given)) {
                return Fail();
            }
            CalibrationRecord& inForce = InForce();
            // Copied field by field, so kind and status in force stay as they were, while the
            // points, which no longer belong to the coefficients, are cleared.
            inForce.slope = given.slope;
            inForce.offset = given.offset;
            inForce.quadratic = given.quadratic;
            inForce.channel1 = inForce.energy1 = 0.0f;
            inForce.channel2 = inForce.energy2 = 0.0f;
            inForce.channel3 = inForce.energy3 = 0.0f;
            break;
        }
        case 1:
        case 2:
        case 3: {
            if (copy.kind == 1) {
                // Written as a negated test so that NaN is rejected as well.
                if (!(copy.energy1 > 0.0f && copy.channel1 > 0.0f)) {
                    return Fail();
                }
                // Makes the origin the second point and drops leftovers of a third, since the
                // whole record is stored below.
                copy.channel2 = copy.energy2 = 0.0f;
                copy.channel3 = copy.energy3 = 0.0f;
            } else if (copy.kind == 2) {
                if (!CheckKindTwo(copy)) {
                    return Fail();
                }
                if (copy.channel1 < copy.channel2) {
                    std::swap(copy.channel1, copy.channel2);
                    std::swap(copy.energy1, copy.energy2);
                }
            } else {
                if (!CheckKindThree(copy)) {
                    return Fail();
                }
                OrderKindThree(copy);
            }
            // Has to come before the new record is stored, as the widths in channels are taken
            // from the old calibration. The origin of kind 1 is shifted like any other point.
            copy.channel1 += CentroidCorrection(copy.channel1);
            copy.channel2 += CentroidCorrection(copy.channel2);
            std::optional<Coefficients> fitted;
            if (copy.kind == 3) {
                copy.channel3 += CentroidCorrection(copy.channel3);
                fitted = ThroughThreePoints(copy);
            } else {
                fitted = ThroughTwoPoints(copy);
            }
            if (!fitted || !Plausible(*fitted)) {
                return Fail();
            }
            copy.slope = fitted->slope;
            copy.offset = fitted->offset;
            copy.quadratic = fitted->quadratic;
            // Stores the shifted channels. Passing this record in again would add the shift a
            // second time wherever there is a tail.
            InForce() = copy;
            break;
        }
        default:
            return Fail();
    }
    if (print) {
        AppendCalibrationFormula();
    }
    // The efficiency result is what the caller gets, so false can also come back with the new
    // calibration already in force.
    return ComputeEfficiency();
}

}  // namespace isoscan
