// Throughput of the reply clean-up and the Base64 encoder on replies and
// attachments up to the largest reply the transfer accepts.

#include <benchmark/benchmark.h>

#include <string>

#include "browser/base64_file.h"
#include "browser/reply_cleanup.h"
#include "browser/reply_reader.h"

namespace qarn::browser {
namespace {

// A chunked body: chunk-size lines every 4 KiB of one long XML line.
std::string ChunkedReply(size_t bytes) {
    std::string text;
    const std::string piece(4096, 'x');
    while (text.size() < bytes) {
        text += "1000\r\n" + piece + "\r\n";
    }
    return text + "0\r\n\r\n";
}

// The worst case: nothing but short lines, every one of them removed.
std::string ShortLines(size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += "short line\r\n";
    }
    return text;
}

void CleanChunkedReply(benchmark::State& state) {
    const std::string reply = ChunkedReply(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CleanReplyText(reply));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

void CleanShortLines(benchmark::State& state) {
    const std::string reply = ShortLines(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CleanReplyText(reply));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

void EncodeBase64(benchmark::State& state) {
    const std::string bytes(static_cast<size_t>(state.range(0)), '\x5a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64Encode(bytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(CleanChunkedReply)->Arg(64 << 10)->Arg(kMaxReplyBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(CleanShortLines)->Arg(64 << 10)->Arg(kMaxReplyBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeBase64)->Arg(1 << 20)->Arg(kMaxReplyBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qarn::browser

BENCHMARK_MAIN();
