// Cutting a stream into lines as it arrives in chunks: one long line fed in the
// chunks a transfer hands over (16 KiB), the shape of a hostile or huge reply.
#include <benchmark/benchmark.h>

#include <string>

#include "llm/line_buffer.h"

namespace {

constexpr size_t kChunk = 16 * 1024;

void BM_OneLongLine(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const std::string chunk(kChunk, 'x');
  for (auto _ : state) {
    tidewell::LineBuffer lines(bytes);
    size_t seen = 0;
    for (size_t fed = 0; fed < bytes; fed += kChunk)
      lines.feed(chunk, [&](std::string_view line) { seen += line.size(); });
    lines.feed("\n", [&](std::string_view line) { seen += line.size(); });
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_OneLongLine)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_ShortLines(benchmark::State& state) {
  std::string chunk;
  while (chunk.size() < kChunk) chunk += "data: {\"type\":\"ping\"}\n\n";
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  for (auto _ : state) {
    tidewell::LineBuffer lines(kChunk);
    size_t seen = 0;
    for (size_t fed = 0; fed < bytes; fed += chunk.size())
      lines.feed(chunk, [&](std::string_view line) { seen += line.size(); });
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ShortLines)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
