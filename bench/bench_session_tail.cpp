// The Claude Code session follower reading what a transcript gained at once: lines of
// 64 bytes (events it passes over), 4 MB and 8 MB of them, read in one tick as the
// follower reads them. Processor time is the benchmark's CPU column.
// Run: bench_session_tail [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "actions/session_tail.h"
#include "day/today_store.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;

const std::string kSession = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

void readAtOnce(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0)) << 20;
  const fs::path home =
      fs::temp_directory_path() / ("tidewell-bench-tail-" + std::to_string(getpid()));
  ::setenv("HOME", home.c_str(), 1);
  const fs::path transcript = home / ".claude/projects/-w" / (kSession + ".jsonl");
  fs::create_directories(transcript.parent_path());
  {
    std::string line = R"({"type":"progress","pad":")";
    line += std::string(64 - line.size() - 3, 'p') + "\"}\n";
    std::ofstream out(transcript, std::ios::binary);
    for (size_t n = 0; n < bytes; n += line.size()) out << line;
  }
  TodayStore store(home / "today.json");
  SessionTail::Hooks hooks;
  hooks.log = [](const std::string&) {};
  hooks.configDir = [] { return std::optional<std::string>(); };
  for (auto _ : state) {
    SessionTail tail("i1", kSession, "Terminal", "/w", "task", store, hooks);
    if (!tail.locate(std::nullopt)) state.SkipWithError("no transcript");
    tail.read();
  }
  state.counters["MB"] = static_cast<double>(bytes >> 20);
  fs::remove_all(home);
}
BENCHMARK(readAtOnce)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tidewell
