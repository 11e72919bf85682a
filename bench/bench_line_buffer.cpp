// Cutting a stream into lines as it arrives in chunks: one long line fed in the
// chunks a transfer hands over (16 KiB), the shape of a hostile or huge reply, under
// the bounds the model backends read with (Bound::kModelLineBytes a line,
// kModelStreamBytes a reply).
#include <benchmark/benchmark.h>

#include <string>

#include "common/bounds.h"
#include "llm/line_buffer.h"

namespace {

constexpr size_t kChunk = 16 * 1024;
constexpr size_t kBound = tidewell::Bound::kModelLineBytes;
constexpr size_t kStream = tidewell::Bound::kModelStreamBytes;

// A line of range(0) MiB, within the bound, read whole.
void BM_OneLongLine(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const std::string chunk(kChunk, 'x');
  for (auto _ : state) {
    tidewell::LineBuffer lines(kBound, kStream);
    size_t seen = 0;
    for (size_t fed = 0; fed < bytes; fed += kChunk)
      lines.feed(chunk, [&](std::string_view line) { seen += line.size(); });
    lines.feed("\n", [&](std::string_view line) { seen += line.size(); });
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_OneLongLine)->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// A line that never ends: fed until the bound refuses it.
void BM_LinePastTheBound(benchmark::State& state) {
  const std::string chunk(kChunk, 'x');
  size_t fed = 0;
  for (auto _ : state) {
    tidewell::LineBuffer lines(kBound, kStream);
    fed = 0;
    try {
      for (;; fed += kChunk) lines.feed(chunk, [](std::string_view) {});
    } catch (const tidewell::LimitReached&) {
    }
    benchmark::DoNotOptimize(fed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fed));
}
BENCHMARK(BM_LinePastTheBound)->Unit(benchmark::kMillisecond);

void BM_ShortLines(benchmark::State& state) {
  std::string chunk;
  while (chunk.size() < kChunk) chunk += "data: {\"type\":\"ping\"}\n\n";
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  for (auto _ : state) {
    tidewell::LineBuffer lines(kChunk, 2 * bytes);
    size_t seen = 0;
    for (size_t fed = 0; fed < bytes; fed += chunk.size())
      lines.feed(chunk, [&](std::string_view line) { seen += line.size(); });
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ShortLines)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
