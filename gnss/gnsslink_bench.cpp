// How fast the receiver library reacts: a sentence's way from the port to GetGPSData,
// and the stop of CloseGnsslink.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "gnss/gnsslink.h"
#include "gnss/nmea_replay.h"

namespace qarn::gnss {

namespace {

std::u16string PortOf(const NmeaReplay& replay) {
    return std::u16string(replay.DevicePath().begin(), replay.DevicePath().end());
}

// From writing an RMC sentence into the pty to the new speed in GetGPSData, asked for
// every 20 us (a caller that never lets go of the copy guard only measures the guard).
void BM_SentenceToGetGPSData(benchmark::State& state) {
    auto replay = NmeaReplay::Create();
    if (!replay || InitGnsslink(PortOf(*replay).c_str()) != 1) {
        state.SkipWithError("no pty");
        return;
    }
    char16_t longitude[260], latitude[260], speed[260], fourth[260];
    int step = 0;
    for (auto _ : state) {
        ++step;
        std::string knots = std::to_string(10 + step % 80);
        std::u16string expected(knots.begin(), knots.end());
        expected += u".000";
        replay->SendSentence("$GPRMC,1,A,4807.038,N,01131.000,E," + knots + ",,,,");
        for (;;) {
            GetGPSData(longitude, latitude, speed, fourth);
            if (expected == speed) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    CloseGnsslink();
}
BENCHMARK(BM_SentenceToGetGPSData)->Unit(benchmark::kMicrosecond);

// CloseGnsslink on a running receiver: stopping the reader and closing the port.
void BM_CloseGnsslink(benchmark::State& state) {
    auto replay = NmeaReplay::Create();
    if (!replay) {
        state.SkipWithError("no pty");
        return;
    }
    std::u16string port = PortOf(*replay);
    for (auto _ : state) {
        state.PauseTiming();
        InitGnsslink(port.c_str());
        state.ResumeTiming();
        CloseGnsslink();
    }
}
BENCHMARK(BM_CloseGnsslink)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace qarn::gnss

BENCHMARK_MAIN();
