#pragma once

// The program's one current spectrum and the small rules every spectrum
// function shares: temperature bands, the statistic of a spectrum, and the
// scale argument of a quick readout.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qarn::spectrum {

inline constexpr int kInstrumentChannels = 512;
// Room for a quick readout written from any first channel below 1032.
inline constexpr size_t kChannelBufferSize = 2056;
inline constexpr int kNoTemperature = -999;
inline constexpr size_t kDateTextLimit = 260;
inline constexpr int kTemperatureBandCount = 20;

struct SpectrumRecord {
    // Counts per channel; entries from channelCount on only ever hold what a
    // compressed quick readout wrote there, and are never shown or stored.
    std::vector<uint32_t> channels = std::vector<uint32_t>(kChannelBufferSize, 0);
    int32_t channelCount = kInstrumentChannels;
    int32_t accumulationTime = 0;  // seconds; -1 while none is known
    int32_t temperature = 0;       // degrees C; kNoTemperature: no reading
    int32_t countRate = 0;         // cps when the accumulation was started or continued
    uint8_t lastStatistic = 99;    // of the spectrum the last quick identification ran on
    double fwhm1 = 0;              // keV, at the two reference energies
    double fwhm2 = 0;
    uint16_t backgroundChannel = 0;  // lowest usable channel
    std::u16string dateText;         // at most kDateTextLimit characters

    // Zeroes everything but countRate, with a fresh zero-filled buffer of
    // 512 channels and the statistic at 99.
    void Clear();

    std::span<const uint32_t> Counts() const {
        return {channels.data(), static_cast<size_t>(ValidChannelCount())};
    }
    std::span<uint32_t> Counts() {
        return {channels.data(), static_cast<size_t>(ValidChannelCount())};
    }
    // channelCount limited to the buffer (0 when negative).
    int ValidChannelCount() const;
};

// The band of a temperature: (T + 36) / 4 towards zero, limited to 0..19.
// Band b stands for (b - 9) * 4 degrees C.
int TemperatureBand(int temperature);

// Two-sigma relative error in percent of the highest of the first `count`
// channels: 0 to 99.
int SpectrumStatistic(std::span<const uint32_t> channels, int count);

// The "scale" argument of a quick readout for a readout compression of 1, 2,
// 4 or 8 channels a value (anything else as 8).
int QuickReadoutScale(int compression);

}  // namespace qarn::spectrum
