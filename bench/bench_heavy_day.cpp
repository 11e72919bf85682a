// One refresh of a heavy day: the fake recorder serves a full day of a busy user
// (sixteen hours of screen text at a frame every two seconds, every frame at the
// 8,000 characters the harvest asks for, six hours of calls and the window and
// typing events) and one detection pass reads it, condenses it and asks the fake
// Messages API. A second day holds text that never repeats: every half-hour 2,560
// rows of 6,390 characters of distinct words, in pages of 20 of about 128 KB, so the
// harvest stops at its budget with every line new. Each reports what the recorder had,
// what the refresh held (as its read budgets count it), the process's resident memory
// before and at most during the refresh, and the time and processor time. The fakes
// live in this process: their day (a few MB) is in the memory before.
// Run: bench_heavy_day [--benchmark_filter=...]; the busy hours with HEAVY_DAY_HOURS.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "condenser/condenser_text.h"
#include "day/today_store.h"
#include "detector/detector.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_recorder.h"
#include "llm/messages_api.h"
#include "recorder/screenpipe_client.h"
#include "testkit/random_text.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using std::chrono::seconds;

const Date kNow = *Clock::parse("2026-03-04T23:00:00Z");
constexpr int kFrameSeconds = 2;
constexpr size_t kScreenChars = 8000;  // the harvest's max_content_length
constexpr int kAudioSeconds = 30;
constexpr int kCallHours = 6;

// Words of a working day, a few of them with letters of two bytes.
const std::vector<std::string> kWords = {
    "agenda", "backlog",  "branch",   "cache",      "commit",   "contrat",  "dashboard", "deploy",
    "diff",   "estimate", "forecast", "hiring",     "incident", "kickoff",  "latency",   "ledger",
    "memo",   "merge",    "offsite",  "onboarding", "payroll",  "pipeline", "pricing",   "quote",
    "refund", "renewal",  "roadmap",  "rollout",    "schema",   "sprint",   "ticket",    "vendor",
    "café",   "déjà",     "résumé",   "naïve",      "señor",    "über",     "façade",    "élan"};

// Resident memory of this process in MB: now ("VmRSS") or at most ("VmHWM").
double statusMB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// Starts a new peak of resident memory ("VmHWM") at the current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The day the recorder holds: places with documents the person scrolls through, one
// frame every two seconds over the busy hours, the newest last.
class HeavyDay {
 public:
  explicit HeavyDay(double busyHours) {
    for (int i = 0; i < 40; ++i) {
      Place p{"App" + std::to_string(i % 12), sentence(4) + " - " + std::to_string(i), {}};
      for (int l = 0; l < 3000; ++l) p.doc.push_back(sentence(6 + rng_() % 8));
      places_.push_back(std::move(p));
    }
    const auto count = static_cast<size_t>(busyHours * 3600 / kFrameSeconds);
    size_t place = 0;
    size_t scroll = 0;
    for (size_t i = 0; i < count; ++i) {
      if (i % (40 + rng_() % 400) == 0) place = rng_() % places_.size();
      if (rng_() % 4 == 0) scroll = (scroll + 1 + rng_() % 6) % 2800;
      frames_.push_back({place, scroll});
    }
    start_ = kNow - seconds(static_cast<int64_t>(count) * kFrameSeconds);
    callStart_ = kNow - std::chrono::hours(kCallHours);
  }

  // One /search page, as the recorder would answer it.
  fakes::FakeReply page(const fakes::LoggedRequest& r) {
    const std::string& type = r.query.at("content_type");
    const Date from = *Clock::parse(r.query.at("start_time"));
    const Date to = *Clock::parse(r.query.at("end_time"));
    const auto offset = static_cast<size_t>(std::stoll(r.query.at("offset")));
    Json data = Json::array();
    if (type == "all") screenItems(from, to, offset, data);
    if (type == "audio") audioItems(from, to, offset, data);
    if (type == "input") inputItems(from, to, offset, data);
    return fakes::FakeReply::json({{"data", std::move(data)}});
  }

  // Bytes of captured text the recorder holds for the day.
  size_t textBytes() {
    size_t n = 0;
    for (size_t i = 0; i < frames_.size(); ++i) n += screenText(i).size();
    return n + audioRows() * transcript(0).size();
  }

 private:
  struct Place {
    std::string app;
    std::string window;
    std::vector<std::string> doc;
  };
  struct Frame {
    size_t place;
    size_t scroll;
  };

  std::string sentence(size_t words) {
    std::string s;
    for (size_t i = 0; i < words; ++i) s += (i ? " " : "") + kWords[rng_() % kWords.size()];
    return s;
  }

  Date frameTime(size_t i) const {
    return start_ + seconds(static_cast<int64_t>(i) * kFrameSeconds);
  }

  std::string screenText(size_t i) const {
    const Place& p = places_[frames_[i].place];
    std::string text = "File Edit View Window Help\n";
    // A few letters take two bytes: enough lines for the characters asked for.
    for (size_t l = frames_[i].scroll; text.size() < kScreenChars + 200; l = (l + 1) % p.doc.size())
      text += p.doc[l] + "\n";
    return Text::prefix(text, kScreenChars);
  }

  size_t audioRows() const { return kCallHours * 3600 / kAudioSeconds; }
  std::string transcript(size_t i) const {
    return "so for the " + kWords[i % kWords.size()] +
           " we agreed to send the numbers before Thursday and check the release plan with the "
           "team after lunch, then the draft goes to legal";
  }

  // The items of a period, newest first, from `offset` on: at most 20.
  template <class TimeOf, class ItemOf>
  static void itemsOf(size_t count, Date from, Date to, size_t offset, TimeOf timeOf, ItemOf itemOf,
                      Json& data) {
    std::vector<size_t> in;
    for (size_t i = count; i-- > 0;) {
      const Date t = timeOf(i);
      if (t >= from && t <= to) in.push_back(i);
      if (t < from) break;
    }
    for (size_t k = offset; k < in.size() && k < offset + 20; ++k) data.push_back(itemOf(in[k]));
  }

  void screenItems(Date from, Date to, size_t offset, Json& data) const {
    itemsOf(
        frames_.size(), from, to, offset, [&](size_t i) { return frameTime(i); },
        [&](size_t i) {
          const Place& p = places_[frames_[i].place];
          return fakes::OcrItem{frameTime(i), p.app, p.window, screenText(i),
                                static_cast<int64_t>(i + 1)}
              .item();
        },
        data);
  }

  void audioItems(Date from, Date to, size_t offset, Json& data) const {
    auto timeOf = [&](size_t i) { return callStart_ + seconds(i * kAudioSeconds); };
    itemsOf(
        audioRows(), from, to, offset, timeOf,
        [&](size_t i) {
          return fakes::AudioItem{timeOf(i), transcript(i), i % 3 ? "Output" : "Input"}.item();
        },
        data);
  }

  void inputItems(Date from, Date to, size_t offset, Json& data) const {
    // A window focus every minute, as the person moves between places.
    auto timeOf = [&](size_t i) { return start_ + seconds(i * 60); };
    const size_t count = frames_.size() * kFrameSeconds / 60;
    itemsOf(
        count, from, to, offset, timeOf,
        [&](size_t i) {
          const Place& p = places_[frames_[std::min(i * 30, frames_.size() - 1)].place];
          return fakes::InputItem{timeOf(i), "window_focus", p.app, p.window}.item();
        },
        data);
  }

  std::mt19937 rng_{20260304};
  std::vector<Place> places_;
  std::vector<Frame> frames_;
  Date start_;
  Date callStart_;
};

// A day of text that never repeats: rows of 6,390 characters of random words, 2,560
// every half-hour, the newest at the end of the day. Its rows are made as pages ask.
class DistinctDay {
 public:
  static constexpr auto kStep = std::chrono::milliseconds(1800'000 / 2560);
  static constexpr size_t kChars = 6390;

  fakes::FakeReply page(const fakes::LoggedRequest& r) const {
    Json data = Json::array();
    if (r.query.at("content_type") == "all") {
      const Date from = *Clock::parse(r.query.at("start_time"));
      const Date to = std::min(*Clock::parse(r.query.at("end_time")), kNow);
      // Row k is k steps before the day's end.
      const int64_t newest = (kNow - to + kStep - std::chrono::milliseconds(1)) / kStep;
      const int64_t first = newest + std::stoll(r.query.at("offset"));
      const int64_t oldest = (kNow - from) / kStep;
      for (int64_t k = first; k <= oldest && k < first + 20; ++k) {
        data.push_back(fakes::OcrItem{kNow - k * kStep, "Code", "notes.md", text(k), k + 1}.item());
      }
    }
    return fakes::FakeReply::json({{"data", std::move(data)}});
  }

  // Bytes of captured text the recorder holds for the day.
  static size_t textBytes() { return static_cast<size_t>(std::chrono::hours(24) / kStep) * kChars; }

 private:
  static std::string text(int64_t k) {
    std::mt19937_64 rng(static_cast<uint64_t>(k));
    return testkit::randomWords(rng, kChars);
  }
};

double busyHours() {
  const char* hours = std::getenv("HEAVY_DAY_HOURS");
  return hours ? std::atof(hours) : 16;
}

// Processor time of the calling thread: the refresh's (not the fakes').
double cpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(use.ru_utime) + secs(use.ru_stime);
}

// One refresh over the last 24 hours of `day`, as the live engine runs it.
template <class Day>
void Refresh(benchmark::State& state, Day& day, double activeMinutes, double textMB) {
  testkit::TempSupport support;
  fakes::FakeRecorder recorder;
  recorder.setActivitySummary({{"total_active_minutes", activeMinutes}});
  recorder.addRule([&](const fakes::LoggedRequest& r) -> std::optional<fakes::FakeReply> {
    if (r.path != "/search") return std::nullopt;
    return day.page(r);
  });
  fakes::FakeMessagesAPI model;
  model.respond([](const fakes::FakeMessagesAPI::Request&) {
    return fakes::FakeMessagesAPI::stream({R"({"done":[],"items":[]})"});
  });
  TodayStore store(support / "today.json");

  for (auto _ : state) {
    auto client = std::make_shared<ScreenpipeClient>(recorder.config());
    auto backend = std::make_shared<MessagesAPI>(
        model.endpoint(), std::map<std::string, std::string>{{"x-api-key", "sk-bench"}}, "model-x",
        "key");
    Detector detector(client, backend, store);
    // The pass's clock runs from the day's end.
    detector.clock = [start = std::chrono::steady_clock::now()] {
      return kNow +
             std::chrono::duration_cast<Date::duration>(std::chrono::steady_clock::now() - start);
    };
    malloc_trim(0);
    recorder.forgetRequests();
    const double before = statusMB("VmRSS");
    resetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    const TodayFile file = detector.run(24, std::nullopt, kNow, true);
    const double cpu = cpuSeconds() - cpu0;
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double peak = statusMB("VmHWM");
    const double heldMB = static_cast<double>(client->lastHarvest.bytes) / 1e6;
    state.counters["text_MB"] = textMB;  // what the recorder had
    state.counters["held_MB"] = heldMB;  // what the refresh read, as its budgets count it
    state.counters["rows"] = file.stats ? static_cast<double>(file.stats->rows) : 0;
    state.counters["before_MB"] = before;
    state.counters["peak_MB"] = peak;
    state.counters["growth_MB"] = peak - before;
    state.counters["peak/held"] = peak / heldMB;
    state.counters["growth/held"] = (peak - before) / heldMB;
    state.counters["seconds"] = secs;
    state.counters["cpu_seconds"] = cpu;
    state.counters["incomplete"] =
        file.stats && file.stats->harvest_incomplete ? *file.stats->harvest_incomplete : 0;
    // Rows whose text the condenser left out past what a window's lines may take.
    double leftOut = 0;
    if (const std::optional<Timeline> timeline = Timeline::load()) {
      auto over = timeline->keptOut.find(Condenser::kTextOverBudget);
      if (over != timeline->keptOut.end()) leftOut = static_cast<double>(over->second);
    }
    state.counters["text_left_out"] = leftOut;
  }
}

void HeavyDayRefresh(benchmark::State& state) {
  HeavyDay day(busyHours());
  Refresh(state, day, busyHours() * 60, static_cast<double>(day.textBytes()) / 1e6);
}

void DistinctDayRefresh(benchmark::State& state) {
  DistinctDay day;
  Refresh(state, day, 24 * 60, static_cast<double>(DistinctDay::textBytes()) / 1e6);
}

BENCHMARK(HeavyDayRefresh)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(DistinctDayRefresh)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace tidewell
