// The audio side of condensing a window: a 3-hour window of 8,000 transcript rows
// with two calls becomes call segments and budgeted conversation runs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "condenser/audio_runs.h"

namespace {

using std::chrono::seconds;

const tidewell::Date kFrom = *tidewell::Clock::parse("2026-03-04T09:00:00Z");
const tidewell::Date kTo = kFrom + std::chrono::hours(3);

const std::vector<std::string>& sentences() {
  static const std::vector<std::string> list = {
      "okay so where are we on the rollout",
      "I think we can ship the first part on Thursday if the review goes through today",
      "yeah",
      "Léa said she would send the updated deck by Friday, can you remind her tomorrow morning?",
      "the numbers for March are in the sheet, twelve percent up on the same month last year",
      "mm-hm",
      "on passe au point suivant, la réunion de quinze heures est déplacée à jeudi",
      "can you share your screen for a second, I want to see the dashboard before we decide "
      "whether the alert thresholds need to change or whether we wait another week of data",
      "right, let me write that down so we don't lose it again",
  };
  return list;
}

// 8,000 rows over three hours (one every 1.35 s), microphone and system audio.
std::vector<tidewell::RawRow> window() {
  std::vector<tidewell::RawRow> rows;
  const auto& all = sentences();
  for (int i = 0; i < 8000; ++i) {
    tidewell::RawRow r;
    r.kind = tidewell::RawRow::Kind::audio;
    r.date = kFrom + std::chrono::milliseconds(i * 1350);
    r.app = "Conversation";
    r.text = all[(static_cast<size_t>(i) * 7) % all.size()] + " " + std::to_string(i);
    r.device = i % 3 == 0 ? "input" : "output";
    rows.push_back(std::move(r));
  }
  return rows;
}

void AudioRuns(benchmark::State& state) {
  const auto rows = window();
  const std::vector<tidewell::MeetingInfo> calls = {
      {812, kFrom + seconds(1800), kFrom + seconds(3600), "zoom.us", "Weekly sync"},
      {813, kFrom + seconds(7200), kFrom + seconds(9000), "Google Meet", "Roadmap"}};
  size_t segments = 0;
  for (auto _ : state) {
    auto built = tidewell::AudioRuns::build(rows, calls, kTo, 0);
    segments = built.runs.size() + built.calls.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(rows.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(AudioRuns)->Unit(benchmark::kMillisecond);

}  // namespace
