// Cost of the peak search on 512-channel spectra of the pocket CsI spectrometer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "isoscan/calibration.h"
#include "isoscan/peak_search.h"
#include "isoscan/report.h"
#include "isoscan/run.h"
#include "isoscan/state.h"
#include "isoscan/synthetic_spectrum_test_support.h"

namespace isoscan {
namespace {

enum class Source { kBackground, kCs137, kMix };

// Natural background for 10 minutes, and the sources on top of it.
std::vector<uint32_t> Spectrum(Source source) {
    // Resetting first clears what the previous benchmark left behind; it must precede the response
    // setup, which it would otherwise wipe out.
    Module() = ModuleState{};
    UseCsIResponse();
    SyntheticSpectrum s;
    s.flat = 8.0f;
    s.continuum = 300.0f;
    s.continuumDecay = 90.0f;
    switch (source) {
        case Source::kBackground:
            break;
        case Source::kCs137:
            // Only the continuum is replaced here, so the flat part of 8 and the decay of 90 set
            // above stay in force for each source.
            s.continuum = 1500.0f;
            s.peaks = {PeakAt(661.66f, 60000.0f), PeakAt(32.0f, 6000.0f)};
            break;
        case Source::kMix:
            s.continuum = 3000.0f;
            s.peaks = {PeakAt(59.54f, 30000.0f),  PeakAt(81.0f, 8000.0f),
                       PeakAt(122.06f, 20000.0f), PeakAt(356.01f, 15000.0f),
                       PeakAt(511.0f, 12000.0f),  PeakAt(661.66f, 25000.0f),
                       PeakAt(834.85f, 10000.0f), PeakAt(1274.5f, 5000.0f)};
            break;
    }
    return PoissonCounts(s);
}

// A run's preparation of the spectrum and its peak search, with an efficiency that falls with
// energy as the detector's does.
void PrepareAndSearch(const std::vector<uint32_t>& counts, bool search) {
    PrepareSpectrum(counts.data(), nullptr, static_cast<int16_t>(counts.size()));
    RunArrays& run = Module().run;
    for (int32_t c = 0; c < Module().channelCount; ++c) {
        float energy = EnergyOfChannel(c);
        // Channels at or below zero energy get efficiency 0, which also keeps the quotient away
        // from its pole at -10 keV. At 661.66 keV the value is 10 / 671.66, about 0.015.
        run.efficiency[c] = energy > 0.0f ? 10.0f / (10.0f + energy) : 0.0f;
    }
    if (search) {
        SearchPeaks(Module());
    }
}

// The counts are generated once, outside the timed loop. The live time has to be set after
// Spectrum(), because that call replaces the whole module state. The peak count is taken after the
// loop and so describes the last iteration; it shows whether two timings belong to the same search
// result.
void RunBenchmark(benchmark::State& state, Source source, bool search) {
    std::vector<uint32_t> counts = Spectrum(source);
    Module().liveTime = 600.0f;
    BeginReport(nullptr, 0);
    int64_t peaks = 0;
    for (auto _ : state) {
        PrepareAndSearch(counts, search);
        benchmark::DoNotOptimize(Module().run.marker.data());
    }
    for (int32_t marker : Module().run.marker) {
        peaks += marker > 0 ? 1 : 0;
    }
    state.counters["peaks"] = static_cast<double>(peaks);
    EndReport();
}

// Uses the same spectrum as BM_PeakSearchSixNuclides, so the difference between the two times is
// the cost of the search alone. The other two search benchmarks include the preparation as well.
void BM_PrepareOnly(benchmark::State& state) {
    RunBenchmark(state, Source::kMix, false);
}
void BM_PeakSearchBackground(benchmark::State& state) {
    RunBenchmark(state, Source::kBackground, true);
}
void BM_PeakSearchCs137(benchmark::State& state) {
    RunBenchmark(state, Source::kCs137, true);
}
void BM_PeakSearchSixNuclides(benchmark::State& state) {
    RunBenchmark(state, Source::kMix, true);
}

// With nine repetitions reduced to their aggregates, the spread between repetitions appears beside
// the mean and median.
BENCHMARK(BM_PrepareOnly)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PeakSearchBackground)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PeakSearchCs137)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PeakSearchSixNuclides)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace isoscan

BENCHMARK_MAIN();
