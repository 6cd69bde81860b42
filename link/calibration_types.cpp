/*
 * Closes gaps in the calibration lists and derives each band's line E = a + b * channel from them.
 * Bands are independent: the point at a band's index changes that band alone, and unusable points
 * leave it as it was.
 */
#include "link/calibration_types.h"

namespace qarn::link {

namespace {

// Shared by both list types; whole elements are copied, so a filled point takes over every field
// of its source.
template <typename T, typename IsMissing>
void FillGaps(std::span<T> list, IsMissing isMissing) {
    size_t first = 0;
    while (first < list.size() && isMissing(list[first])) {
        ++first;
    }
    if (first == list.size()) {
        return;
    }
    for (size_t i = 0; i < first; ++i) {
        list[i] = list[first];
    }
    // Going forward lets a value run through a gap of any length, as list[i - 1] is already
    // filled.
    for (size_t i = first + 1; i < list.size(); ++i) {
        if (isMissing(list[i])) {
            list[i] = list[i - 1];
        }
    }
}

// Scales B so that `energy` falls on the point's channel. A point at channel 0
// or a band without a slope has nothing to scale by and is left alone.
void PutEnergyOnChannel(TableEntry& entry, const CalibrationPoint& point, double energy) {
    // Written as a negation so that a NaN area is refused too, along with 0 and the missing mark
    // -1.
    if (!(point.area > 0) || point.channel == 0 || entry.b == 0) {
        return;
    }
    const double channelOfEnergy = (energy - entry.a) / entry.b;
    // With a = 10, b = 3 and channel 200, 661.66 keV falls on channel 217.22; b becomes 3 * 217.22
    // / 200 = 3.2583, and 10 + 200 * b is 661.66. The offset a stays.
    entry.b = entry.b * channelOfEnergy / point.channel;
}

}  // namespace

void FillMissingEntries(std::span<CalibrationPoint> points) {
    FillGaps(points, [](const CalibrationPoint& point) { return point.area == kMissingArea; });
}

void FillMissingEntries(std::span<uint16_t> backgroundChannels) {
    FillGaps(backgroundChannels,
             [](uint16_t channel) { return channel == kMissingBackgroundChannel; });
}

void ApplyCalibrationType(int calibrationType, const SettingsRecord& record,
                          TemperatureTable& table) {
    const auto& first = record.calibrationPoints[0];
    const auto& second = record.calibrationPoints[1];
    const auto& third = record.calibrationPoints[2];
    for (int band = 0; band < kTemperatureBands; ++band) {
        TableEntry& entry = table[band];
        switch (calibrationType) {
            case 1:
                PutEnergyOnChannel(entry, first[band], kCaesiumLine);
                break;
            case 2:
                PutEnergyOnChannel(entry, second[band], kPotassiumLine);
                break;
            case 3: {
                const double c1 = first[band].channel;
                const double c2 = second[band].channel;
                // Equal channels would divide by zero. Channels 220 and 480 give b = -799.17 /
                // -260 = 3.0737 and a = -14.56.
                if (first[band].area > 0 && second[band].area > 0 && c1 != c2) {
                    entry.b = (kCaesiumLine - kPotassiumLine) / (c1 - c2);
                    entry.a = kCaesiumLine - c1 * entry.b;
                }
                break;
            }
            case 4:
                PutEnergyOnChannel(entry, third[band], kThirdListEnergy);
                break;
            default:
                return;
        }
    }
}

}  // namespace qarn::link
