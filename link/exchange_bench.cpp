// One exchange over a pty whose far end answers a 700-byte reply at the
// instrument's line speed (115200 baud, 8N2: 11 bits a byte).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "link/framed_exchange.h"
#include "link/instrument_port.h"
#include "link/pty_instrument.h"

namespace qarn::link {

namespace {

constexpr int kBaud = 115200;
constexpr size_t kReplyBytes = 700;
const std::u16string kName = u"KV7711#00000000";

void BM_ExchangeOverPty(benchmark::State& state) {
    // The payload is padded so that the whole frame is 700 bytes.
    std::string reply = ReplyFrame("KV7711#00000000", " ", "fullinfo ");
    const std::string padding(kReplyBytes - reply.size(), 'a');
    reply = ReplyFrame("KV7711#00000000", " ", "fullinfo " + padding);
    std::atomic<size_t> requestBytes{0};
    PtyInstrument instrument(
        [&](std::string_view request) {
            // The request's own wire time passes before the instrument can answer.
            requestBytes = request.size();
            std::this_thread::sleep_for(
                std::chrono::duration<double>(static_cast<double>(request.size()) * 11.0 / kBaud));
            return reply;
        },
        kBaud);
    state::ProgramState program;
    CInstrumentPort port(program);
    if (!port.ConnectDirect(instrument.Path())) {
        state.SkipWithError("cannot open the pty");
        return;
    }
    FramedExchange exchange(port, kName);
    for (auto _ : state) {
        auto payload = exchange.Exchange("fullinfo", 5000);
        if (!payload || payload->size() + 1 + 27 < kReplyBytes) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    const double wireMs =
        static_cast<double>(requestBytes.load() + reply.size()) * 11.0 / kBaud * 1000;
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    state.counters["limit_ms"] = 1.1 * (wireMs + 10.0);
}
BENCHMARK(BM_ExchangeOverPty)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

}  // namespace qarn::link

BENCHMARK_MAIN();
