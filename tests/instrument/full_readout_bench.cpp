// The full spectrum readout from kv-emulator over its pty at the instrument's
// line speed, 115200 baud 8N2 (11 bits a byte): four "fullinfo" exchanges.
// The limit is 1.15 x (the wire time of the four requests and replies + the
// 10 ms the exchange waits before each request's line end).
// Run by hand: QARN_BIN_DIR=build/bin build/bin/full_readout_bench
#include <benchmark/benchmark.h>

#include "spectrum/readout.h"
#include "tests/instrument/emulator_session.h"

namespace qarn::test {

namespace {

constexpr double kBaud = 115200;
constexpr double kBitsPerByte = 11;
constexpr double kLineEndPauseMs = 10;

// Counts the bytes of every frame on the wire, both ways.
class CountingExchanger : public link::Exchanger {
  public:
    CountingExchanger(link::Exchanger& link, size_t nameLength)
        : link_(link), nameLength_(nameLength) {}

    link::Reply Exchange(std::string_view command, int timeoutMs) override {
        link::Reply reply = link_.Exchange(command, timeoutMs);
        ++exchanges;
        // "<name> $0001 <command> CRC=ABCD\r\n"
        bytes += nameLength_ + 7 + command.size() + 11;
        if (reply) {
            // "<name> $0001 MODE=<payload without " crc"> CRC=ABCD\r\n"
            bytes += nameLength_ + 12 + (reply->size() - 4) + 11;
        }
        return reply;
    }

    size_t exchanges = 0;
    size_t bytes = 0;

  private:
    link::Exchanger& link_;
    size_t nameLength_;
};

void BM_ReadFullSpectrum(benchmark::State& state) {
    EmulatorProcess emulator;
    if (!emulator.Start({"--baud", "115200", "--source", "Cs137:5", "--seed", "2"})) {
        state.SkipWithError("kv-emulator did not start");
        return;
    }
    LinkSession session(state::kKindGamma);
    if (!session.Open(emulator.Terminal()) || !session.commands.StartAccumulation()) {
        state.SkipWithError("cannot start an accumulation on the emulator");
        return;
    }
    CountingExchanger counting(session.exchange, session.name.size());
    link::InstrumentCommands commands(counting, session.state, [](int) {});
    spectrum::SpectrumRecord record;
    for (auto _ : state) {
        if (!spectrum::ReadFullSpectrum(commands, record)) {
            state.SkipWithError("the readout failed");
            break;
        }
    }
    const double readouts = static_cast<double>(state.iterations());
    if (readouts == 0 || counting.exchanges == 0) {
        return;
    }
    const double wireMs =
        static_cast<double>(counting.bytes) * kBitsPerByte / kBaud * 1000.0 / readouts;
    const double pausesMs = static_cast<double>(counting.exchanges) * kLineEndPauseMs / readouts;
    state.counters["exchanges"] = static_cast<double>(counting.exchanges) / readouts;
    state.counters["wire_ms"] = wireMs;
    state.counters["pauses_ms"] = pausesMs;
    state.counters["limit_ms"] = 1.15 * (wireMs + pausesMs);
}
BENCHMARK(BM_ReadFullSpectrum)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

}  // namespace

}  // namespace qarn::test

BENCHMARK_MAIN();
