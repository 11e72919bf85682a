// The history index reading a busy half-hour: the fake recorder holds 3,900 frames of
// 4,000 distinct characters in the half-hour before now (two or three screens at a
// frame a second), and the background indexer's forward passes, a minute apart, read
// it. Reports the pages of screen text each pass read, the documents stored, whether
// the read was complete, the indexer's processor time and the process's peak resident
// memory above where it started. The fake lives in this process; its pages are made
// as they are asked for.
// HugePagesHalfHour: a recorder whose pages of that half-hour never end and each carry
// 2 MB of fields the index does not keep; one forward pass reads them within the
// half-hour's byte budget (/1), or with none, as before it had one (/0).
// Run: bench_index_busy [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "day/today_store.h"
#include "fakes/fake_recorder.h"
#include "search/indexer.h"
#include "search/search_index.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

const Date kNow = *Clock::parse("2026-03-04T12:00:00Z");
constexpr int64_t kFrames = 3900;
constexpr size_t kChars = 4000;  // what the indexer asks for

const std::vector<std::string> kWords = {
    "agenda", "backlog", "branch",   "cache",   "commit",   "contract", "dashboard", "deploy",
    "diff",   "ledger",  "forecast", "hiring",  "incident", "kickoff",  "latency",   "memo",
    "merge",  "offsite", "payroll",  "pricing", "quote",    "refund",   "renewal",   "roadmap"};

Date frameTime(int64_t k) { return kNow - std::chrono::milliseconds(120'000 + k * 430); }

// The distinct text of frame `k`: its number, then words drawn for it.
std::string frameText(int64_t k) {
  std::mt19937 rng(static_cast<unsigned>(k));
  std::string text = "frame " + std::to_string(k);
  while (text.size() < kChars)
    text += " " + kWords[rng() % kWords.size()] + std::to_string(rng() % 1000);
  return text.substr(0, kChars);
}

// The screen-text page of one request, newest first, as the recorder answers it.
std::optional<fakes::FakeReply> page(const fakes::LoggedRequest& r) {
  if (r.path != "/search" || r.query.at("content_type") != "ocr") return std::nullopt;
  const Date from = *Clock::parse(r.query.at("start_time"));
  const Date to = *Clock::parse(r.query.at("end_time"));
  int64_t skip = std::stoll(r.query.at("offset"));
  Json data = Json::array();
  for (int64_t k = 0; k < kFrames && data.size() < 20; ++k) {
    const Date t = frameTime(k);
    if (t < from || t > to || skip-- > 0) continue;
    data.push_back(
        fakes::OcrItem{t, "Editor", "Report " + std::to_string(k / 300), frameText(k), k + 1}
            .item());
  }
  return fakes::FakeReply::json({{"data", std::move(data)}});
}

double peakMB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double threadSeconds() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// An indexer on a fresh index, reading a fake recorder whose pages `rule` makes, at a
// clock the benchmark moves; it counts its incomplete forward reads.
struct Bench {
  explicit Bench(const fakes::FakeRule& rule) {
    recorder.addRule(rule);
    indexer.log = [this](const std::string& line) { incomplete += line == "forward incomplete"; };
    indexer.loadConfig = [this] { return recorder.config(); };
  }
  testkit::TempSupport support;
  testkit::ScopedEnv noVault{"TIDEWELL_OBSIDIAN_VAULT", (support / "none").string()};
  fakes::FakeRecorder recorder;
  SearchIndex index{(support / "index.sqlite").string()};
  TodayStore store{support / "today.json"};
  Date now = kNow;
  Indexer indexer{index, store, [this] { return now; },
                  [](std::chrono::milliseconds, std::stop_token) {}};
  int incomplete = 0;
};

void BM_BusyHalfHour(benchmark::State& state) {
  for (auto _ : state) {
    Bench b(page);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = peakMB();
    for (int pass = 1; pass <= 3; ++pass) {
      b.recorder.forgetRequests();
      b.indexer.freshClient();
      const double cpu = threadSeconds();
      const int stored = b.indexer.forward();
      size_t pages = 0;
      for (const auto& r : b.recorder.requests("/search"))
        pages += r.query.at("content_type") == "ocr";
      const std::string n = std::to_string(pass);
      state.counters["pages" + n] = static_cast<double>(pages);
      state.counters["stored" + n] = stored;
      state.counters["cpu_s" + n] = threadSeconds() - cpu;
      b.now += std::chrono::seconds(60);
    }
    state.counters["incomplete_passes"] = b.incomplete;
    state.counters["docs"] = static_cast<double>(b.index.count());
    state.counters["peak_MB_above_start"] = peakMB() - before;
  }
}
BENCHMARK(BM_BusyHalfHour)->Iterations(1)->Unit(benchmark::kSecond);

// A full screen-text page of the half-hour before now at any offset, each of its items
// with 100 kB of a field the index does not keep.
std::optional<fakes::FakeReply> hugePage(const fakes::LoggedRequest& r) {
  if (r.path != "/search" || r.query.at("content_type") != "ocr" ||
      *Clock::parse(r.query.at("end_time")) != kNow)
    return std::nullopt;
  static const std::string pad(100'000, 'p');
  const int64_t offset = std::stoll(r.query.at("offset"));
  Json data = Json::array();
  for (int64_t k = offset; k < offset + 20; ++k) {
    Json item = fakes::OcrItem{kNow - std::chrono::milliseconds(60'000 + k % 1000 * 1000), "Editor",
                               "Draft", frameText(k).substr(0, 200), k + 1}
                    .item();
    item["content"]["pad"] = pad;
    data.push_back(std::move(item));
  }
  return fakes::FakeReply::json({{"data", std::move(data)}});
}

void BM_HugePagesHalfHour(benchmark::State& state) {
  for (auto _ : state) {
    Bench b(hugePage);
    if (state.range(0) == 0) b.indexer.halfHourBytes = SIZE_MAX;
    b.indexer.freshClient();
    const double cpu = threadSeconds();
    const auto started = std::chrono::steady_clock::now();
    const int stored = b.indexer.forward();
    size_t pages = 0;
    for (const auto& r : b.recorder.requests("/search"))
      pages += r.query.at("content_type") == "ocr" && *Clock::parse(r.query.at("end_time")) == kNow;
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["stored"] = stored;
    state.counters["cpu_s"] = threadSeconds() - cpu;
    state.counters["elapsed_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["incomplete_passes"] = b.incomplete;
  }
}
BENCHMARK(BM_HugePagesHalfHour)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tidewell
