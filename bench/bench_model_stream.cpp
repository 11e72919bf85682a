// A model's reply that streams in tiny pieces: the events read as a transfer hands them
// over (16 KiB chunks), and a question's live preview read at each piece, as Ask
// reads it. Both should cost in proportion to the reply's bytes alone: the time per
// piece stays flat however many pieces came before (the fitted complexity is O(N)).
// Run: bench_model_stream [--benchmark_filter=...].
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "ask/ask_prompts.h"
#include "llm/reply_reader.h"

namespace {

constexpr size_t kChunk = 16 * 1024;
constexpr std::string_view kAnswerStart = R"({"cites":[1],"answer":")";

std::string event(const std::string& data) { return "data: " + data + "\n\n"; }

std::string delta(std::string_view text) {
  return event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
               std::string(text) + R"("}})");
}

// An event stream whose answer comes in `n` deltas of one character.
std::string tinyDeltas(int64_t n) {
  std::string out = event(R"({"type":"message_start"})");
  out += delta(R"({\"cites\":[1],\"answer\":\")");
  for (int64_t i = 0; i < n; ++i) out += delta("a");
  return out + event(R"({"type":"message_stop"})");
}

// The events read in transfer chunks by the Messages API's reader, the preview of the
// answer read at each delta. 182,000 deltas is a reply of some 20 MB of events.
void BM_TinyDeltas(benchmark::State& state) {
  const std::string body = tinyDeltas(state.range(0));
  for (auto _ : state) {
    tidewell::PartialAnswer preview;
    const tidewell::LLMBackend::OnText onText = [&](const std::string& text) {
      benchmark::DoNotOptimize(preview.read(text));
    };
    tidewell::ReplyReader reader("key", onText);
    reader.begin(200, {{"content-type", "text/event-stream"}});
    for (size_t at = 0; at < body.size(); at += kChunk)
      reader.feed(std::string_view(body).substr(at, kChunk));
    benchmark::DoNotOptimize(reader.finish());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_TinyDeltas)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(182000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// An answer of `n` one-character pieces, the preview read after each: 10 million
// pieces is what a 2-minute answer call can bring in.
void BM_AskPieces(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    tidewell::PartialAnswer preview;
    std::string reply(kAnswerStart);
    reply.reserve(kAnswerStart.size() + n);
    for (size_t i = 0; i < n; ++i) {
      reply += 'a';
      benchmark::DoNotOptimize(preview.read(reply));
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_AskPieces)
    ->RangeMultiplier(10)
    ->Range(10000, 10000000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
