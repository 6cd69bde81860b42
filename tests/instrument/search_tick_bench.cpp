// The search screen's tick on kv-emulator, as the program runs it: one
// status exchange, the rings, the labels and their painting. "Time" is the
// whole tick; "CPU" is the user-interface thread's own time, which leaves out
// the wait for the instrument's reply (the exchange itself). Run by hand with
// QARN_BIN_DIR set to the build's bin folder:
//   QARN_BIN_DIR=build/bin QT_QPA_PLATFORM=offscreen build/bin/measure_search_bench

#include <benchmark/benchmark.h>

#include <QApplication>

#include "tests/instrument/program_session.h"
#include "ui/frame/screen_numbers.h"

namespace {

using qarn::test::ProgramSession;

void Tick(benchmark::State& state, const std::vector<std::string>& options, bool graph) {
    ProgramSession session;
    // The tones are rendered and handed to ALSA as in the program.
    session.recordTones = false;
    if (!session.StartSearching("KV_PAGER#00000042", options)) {
        state.SkipWithError("the search screen did not come");
        return;
    }
    if (graph)
        session.Choose(0, QString("Switch view"));
    session.StepFor(500);
    for (auto _ : state) {
        session.Step();
        if (session.Screen() != qarn::frame::kScreenSearch &&
            session.Screen() != qarn::frame::kScreenSearchSwitched) {
            state.SkipWithError("the search screen was left");
            break;
        }
    }
}

void BM_SearchTickNumbers(benchmark::State& state) {
    Tick(state, {"--kind", "gn"}, false);
}
void BM_SearchTickGraph(benchmark::State& state) {
    Tick(state, {"--kind", "gn"}, true);
}
void BM_SearchTickInAlarm(benchmark::State& state) {
    // A tone is rendered and started at every tick in alarm.
    Tick(state, {"--kind", "gn", "--source", "Cs137:30"}, false);
}

BENCHMARK(BM_SearchTickNumbers)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTickGraph)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTickInAlarm)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
