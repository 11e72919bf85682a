// The question history through the live engine, as the command bar uses it. A list asked
// right before "Clear history", with a history of 80 KB and of 12 MB, ROUNDS times each:
// in how many rounds the list's answer reached the engine's main queue after the clear's
// (the page then shows the cleared questions again). Four askers of ten questions each,
// with the locks of the file system refused (and the rename flags too, as on NFS without
// its lock daemon), over an empty history and over one of 12 MB: how many of the 40
// answers the history keeps.
// Run: bench_ask_history [--benchmark_filter=...]; rounds with ASK_HISTORY_ROUNDS (30).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ask/ask_history.h"
#include "day/today_store.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_recorder.h"
#include "live/live_engine.h"
#include "search/index_doc.h"
#include "search/indexer.h"
#include "search/search_index.h"
#include "testkit/manual_queue.h"
#include "testkit/move_seam.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

int rounds() {
  const char* set = std::getenv("ASK_HISTORY_ROUNDS");
  return set ? std::max(1, std::atoi(set)) : 30;
}

// 40 answers of some `bytes` together in the history file, each with moments of
// 200-character quotes.
std::vector<AskAnswer> historyOf(size_t bytes) {
  constexpr size_t kAnswers = 40;
  constexpr size_t kMomentBytes = 330;  // a moment as the file holds it
  const size_t moments = std::max<size_t>(1, bytes / kAnswers / kMomentBytes);
  std::vector<AskAnswer> out;
  for (size_t a = 0; a < kAnswers; ++a) {
    AskAnswer answer{"ask-" + std::to_string(a),
                     "Old question " + std::to_string(a) + "?",
                     "An answer.",
                     "en",
                     {},
                     {},
                     "2026-03-04T09:00:00+01:00",
                     "ok"};
    for (size_t m = 0; m < moments; ++m) {
      answer.moments.push_back(AskMoment{static_cast<int64_t>(m + 1), "2026-03-04T08:00:00+01:00",
                                         "08:00", "Mail", "Inbox", std::nullopt,
                                         std::string(200, 'a' + static_cast<char>(m % 26)),
                                         static_cast<int64_t>(1000 + m), std::nullopt, "screen"});
    }
    out.push_back(std::move(answer));
  }
  return out;
}

void keepOnly(const std::vector<AskAnswer>& answers) {
  AskHistory::edit([&](std::vector<AskAnswer>& list) { list = answers; },
                   [](const std::string&) {});
}

// A live engine on a manual main queue in a support folder of its own, reading the fake
// recorder, its questions answered by the fake Messages API from one indexed frame.
struct LiveSetup {
  LiveSetup() {
    config.invite = "bench";
    config.proxy_url = model.base();
    model.respond([](const fakes::FakeMessagesAPI::Request&) {
      return fakes::FakeMessagesAPI::stream({Json{{"answer", "In Mail."}, {"cites", {1}}}.dump()});
    });
    index.add({IndexDoc{"screen", Clock::now() - 3h, "Mail", "Invoice from Acme", "",
                        "Invoice 2041 from Acme, due Friday", 501, "", ""}});
    indexer.log = [](const std::string&) {};
  }
  std::unique_ptr<LiveEngine> start() {
    LiveEngine::Setup setup;
    setup.loadConfig = [this] { return config; };
    setup.log = [](const std::string&) {};
    setup.store = &store;
    setup.index = &index;
    setup.indexer = &indexer;
    return std::make_unique<LiveEngine>(main, setup);
  }

  testkit::TempSupport support;
  testkit::ScopedEnv home{"HOME", support.root().path().string()};
  testkit::ScopedEnv path{"PATH", "/usr/bin:/bin"};
  testkit::ScopedEnv noWatch{"TIDEWELL_NO_MEETING_WATCH", "1"};
  testkit::ScopedEnv noIndex{"TIDEWELL_NO_INDEX", "1"};
  testkit::ScopedEnv desktop{"TIDEWELL_DESKTOP_DIR", (support.root() / "Desktop").string()};
  fakes::FakeRecorder recorder;
  fakes::FakeMessagesAPI model;
  Config config = recorder.config();
  TodayStore store{support / "today.json"};
  SearchIndex index{(support.root() / "index.sqlite").string()};
  Indexer indexer{index, store};
  testkit::ManualQueue main;
};

void BM_ListRightBeforeAClear(benchmark::State& state) {
  LiveSetup live;
  const std::vector<AskAnswer> history = historyOf(static_cast<size_t>(state.range(0)));
  keepOnly(history);
  const auto bytes = std::filesystem::file_size(AskHistory::path());
  int listAfterClear = 0;
  int unanswered = 0;
  const int n = rounds();
  for (auto _ : state) {
    auto engine = live.start();
    for (int round = 0; round < n; ++round) {
      keepOnly(history);
      std::vector<char> said;
      engine->askHistory([&](const std::string&) { said.push_back('L'); });
      engine->clearAskHistory([&](const std::optional<std::string>&) { said.push_back('C'); });
      if (!live.main.runUntil([&] { return said.size() == 2; }, 120s)) ++unanswered;
      listAfterClear += said == std::vector<char>{'C', 'L'};
    }
    engine.reset();
    live.main.run();
  }
  state.counters["history_bytes"] = static_cast<double>(bytes);
  state.counters["rounds"] = n;
  state.counters["list_after_clear"] = listAfterClear;
  state.counters["unanswered"] = unanswered;
}
BENCHMARK(BM_ListRightBeforeAClear)
    ->Arg(80 * 1000)
    ->Arg(12 * 1000 * 1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Four askers, each asking its next question as soon as the last one is answered, until
// each has asked ten; the first argument the history's bytes at the start, the second
// whether the rename flags are refused too.
void BM_FourAskersWithoutLocks(benchmark::State& state) {
  constexpr int kAskers = 4;
  constexpr int kEach = 10;
  LiveSetup live;
  keepOnly(state.range(0) > 0 ? historyOf(static_cast<size_t>(state.range(0)))
                              : std::vector<AskAnswer>{});
  const testkit::NoLocks noLocks;
  std::optional<testkit::NoRenameFlags> noFlags;
  if (state.range(1) != 0) noFlags.emplace();
  const auto question = [](int asker, int n) {
    return "Where is the invoice A" + std::to_string(asker) + "N" + std::to_string(n) +
           " from Acme?";
  };
  int answered = 0, ok = 0;
  size_t kept = 0;
  for (auto _ : state) {
    auto engine = live.start();
    std::function<void(int, int)> ask = [&](int asker, int n) {
      engine->ask(
          question(asker, n), [](const std::string&) {},
          [&, asker, n](const std::string& json) {
            ++answered;
            ok += Json::parse(json).value("status", "") == "ok";
            if (n + 1 < kEach) ask(asker, n + 1);
          });
    };
    for (int asker = 0; asker < kAskers; ++asker) ask(asker, 0);
    live.main.runUntil([&] { return answered == kAskers * kEach; }, 600s);
    engine.reset();
    live.main.run();
    std::set<std::string> asked;
    for (int asker = 0; asker < kAskers; ++asker)
      for (int n = 0; n < kEach; ++n) asked.insert(question(asker, n));
    for (const AskAnswer& answer : AskHistory::load()) kept += asked.count(answer.question);
  }
  state.counters["answered"] = answered;
  state.counters["answered_ok"] = ok;
  state.counters["kept_of_40"] = static_cast<double>(kept);
}
BENCHMARK(BM_FourAskersWithoutLocks)
    ->Args({0, 0})
    ->Args({12 * 1000 * 1000, 0})
    ->Args({0, 1})
    ->Args({12 * 1000 * 1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace tidewell
