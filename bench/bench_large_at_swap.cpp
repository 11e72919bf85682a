// A save of config.json (Config::rewrite, the engine's path for every settings save)
// while another program puts a sparse file of N GiB under config.json in the moment right
// before the save's swap, as a sync tool could (a sparse file costs it nothing): the test
// kit's BeforeMove renames it over the name on the saving thread, right before the save's
// first rename onto it. Each run's time is the save's, from the call to its return or its
// error; it reports
//   - read_bytes: what the saving thread's reads returned during the save, as the kernel
//     counts them (rchar of /proc/thread-self/io: every read, whatever the call), less
//     what reading that count takes;
//   - put: 1 when the large file was put (the save reached its swap);
//   - large_left: 1 when config.json is still the large file after the save;
// and, as its label, how the save ended: "saved", or its error (the folder as ~). The
// files are in a temporary folder (TMPDIR): its file system is the one measured.
// state.range(0): the large file's size in GiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/json_io.h"
#include "day/config.h"
#include "day/paths.h"
#include "testkit/move_seam.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

// What this thread's reads have returned so far (rchar).
uint64_t bytesReadByThread() {
  std::ifstream io("/proc/thread-self/io");
  std::string field;
  uint64_t value = 0;
  while (io >> field >> value)
    if (field == "rchar:") return value;
  return 0;
}

// The save of a new key; "saved", or its error with `folder` as ~.
std::string saveKey(const std::string& key, const std::string& folder) {
  try {
    Config::rewrite([&](Json& j) { j["anthropic_api_key"] = key; });
    return "saved";
  } catch (const std::exception& e) {
    std::string said = e.what();
    for (size_t at; (at = said.find(folder)) != std::string::npos;)
      said.replace(at, folder.size(), "~");
    return said;
  }
}

void BM_SaveWithLargeAtSwap(benchmark::State& state) {
  const uintmax_t large = static_cast<uintmax_t>(state.range(0)) << 30;
  const testkit::TempSupport support;
  const std::filesystem::path config = Paths::config();
  const std::filesystem::path theirs = support / "their-config.json";
  std::string said;
  bool put = false, left = false;
  uint64_t read = 0;
  for (auto _ : state) {
    std::filesystem::remove(config);
    testkit::writeFile(config, "{\"anthropic_api_key\": \"sk-ant-before\"}\n");
    const testkit::BeforeMove atSwap(config, [&] {
      testkit::sparseFile(theirs, large);
      std::filesystem::rename(theirs, config);
    });
    const uint64_t first = bytesReadByThread();
    const uint64_t own = bytesReadByThread() - first;  // the read of the count itself
    const auto started = std::chrono::steady_clock::now();
    said = saveKey("sk-ant-after", support.path().string());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    read = bytesReadByThread() - first - 2 * own;
    put = atSwap.ran();
    std::error_code ec;
    left = std::filesystem::file_size(config, ec) == large;
    std::filesystem::remove(config);
  }
  state.counters["read_bytes"] = benchmark::Counter(
      static_cast<double>(read), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["put"] = put;
  state.counters["large_left"] = left;
  state.SetLabel(said);
}
BENCHMARK(BM_SaveWithLargeAtSwap)
    ->ArgName("GiB")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tidewell
