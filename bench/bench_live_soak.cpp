// Soak of the live engine: 1,000 refresh cycles against the fake recorder and the
// fake Messages API, with launches, stops, questions, searches, day loads and ended
// calls interleaved, while another writer keeps changing one item of the day file. It
// reports whether any of those changes was lost, the memory at the start and the
// end, and the threads, child processes and file descriptors left once the engine
// and its index are gone (threads that end on their own are given a few seconds).
// Run: bench_live_soak [--benchmark_filter=...]; cycles with SOAK_CYCLES.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "ask/ask_prompts.h"
#include "day/today_store.h"
#include "detector/prompts.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_recorder.h"
#include "live/live_engine.h"
#include "search/indexer.h"
#include "search/search_index.h"
#include "testkit/manual_queue.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

size_t entries(const std::string& folder) {
  size_t n = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// Resident memory in kB.
long rssKB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The names of this process's threads.
std::string threadNames() {
  std::string names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(in, name);
      names += name + " ";
    }
    closedir(dir);
  }
  return names;
}

// Processes whose parent is this one.
size_t children() {
  size_t n = 0;
  const std::string self = std::to_string(getpid());
  if (DIR* dir = opendir("/proc")) {
    while (const dirent* e = readdir(dir)) {
      std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      if (!std::getline(in, line)) continue;
      std::istringstream fields(line.substr(line.rfind(')') + 2));
      std::string state, ppid;
      fields >> state >> ppid;
      n += ppid == self;
    }
    closedir(dir);
  }
  return n;
}

Item counterItem(int n) {
  Item item;
  item.id = "counter";
  item.status = "unfinished";
  item.who = "me";
  item.kind = ItemKind::idea;
  item.title = "count " + std::to_string(n);
  return item;
}

// Answers the questions and the drafts by their system prompt; anything else is refused.
std::optional<fakes::FakeMessagesAPI::Answer> reply(const fakes::FakeMessagesAPI::Request& r) {
  const Json body = Json::parse(r.body, nullptr, false);
  const auto system = body.is_object() ? body.find("system") : body.end();
  if (system == body.end() || !system->is_string()) return std::nullopt;
  const std::string text = system->get<std::string>();
  if (text == AskPrompts::answer())
    return fakes::FakeMessagesAPI::stream({R"({"answer":"In Code.",)", R"("cites":[1]})"});
  if (text == Prompts::launchSystem)
    return fakes::FakeMessagesAPI::stream({"Hello Anna, ", "here is the draft."});
  return std::nullopt;
}

// The thread count once it holds still for 20 ms (the fakes' servers start their
// worker threads after they report running).
size_t settledThreads() {
  size_t n = entries("/proc/self/task");
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(20ms);
    const size_t now = entries("/proc/self/task");
    if (now == n) break;
    n = now;
  }
  return n;
}

// Waits up to 10 s for the thread count to come down to `count`; the count then.
size_t threadsDownTo(size_t count) {
  for (int i = 0; i < 1000 && entries("/proc/self/task") > count; ++i)
    std::this_thread::sleep_for(10ms);
  return entries("/proc/self/task");
}

void BM_LiveEngineSoak(benchmark::State& state) {
  const int cycles = std::getenv("SOAK_CYCLES") ? std::atoi(std::getenv("SOAK_CYCLES")) : 1000;
  testkit::TempSupport support;
  testkit::ScopedEnv home("HOME", support.root().path().string());
  testkit::ScopedEnv path("PATH", "/usr/bin:/bin");
  testkit::ScopedEnv noWatch("TIDEWELL_NO_MEETING_WATCH", "1");
  testkit::ScopedEnv noIndex("TIDEWELL_NO_INDEX", "1");
  testkit::ScopedEnv desktop("TIDEWELL_DESKTOP_DIR", (support.root() / "Desktop").string());
  testkit::ScopedEnv deliverables("TIDEWELL_DELIVERABLES_DIR", (support.root() / "Docs").string());
  fakes::FakeRecorder recorder;
  fakes::FakeMessagesAPI model;
  model.respond(reply);
  const Date now = Clock::now();
  for (int i = 0; i < 40; ++i) {
    recorder.add(fakes::OcrItem{now - std::chrono::minutes(3 * i), "Code", "main.cpp",
                                "soak text line " + std::to_string(i), 1000 + i}
                     .item());
  }
  Config config = recorder.config();
  config.invite = "soak";
  config.proxy_url = model.base();
  // The index and its indexer are counted with the engine: the index keeps its
  // reading connections open until it is gone.
  const size_t threadsBefore = settledThreads();
  const size_t fdsBefore = entries("/proc/self/fd");
  auto index = std::make_unique<SearchIndex>((support.root() / "index.sqlite").string());
  index->add({IndexDoc{"screen", now - 1h, "Code", "main.cpp", "", "soak text", 7, "", ""}});
  auto indexer = std::make_unique<Indexer>(*index, TodayStore::shared());
  indexer->log = [](const std::string&) {};

  TodayFile file = TodayFile::empty("ok", std::nullopt, {}, std::nullopt);
  Item mail = counterItem(0);
  mail.id = "mail";
  mail.kind = ItemKind::email;
  mail.title = "Reply to Anna";
  file.items = {counterItem(0), mail};
  TodayStore::shared().save(file);

  long rssStart = 0, rssHalf = 0, rssEnd = 0;
  int written = 0;
  for (auto _ : state) {
    testkit::ManualQueue main;
    LiveEngine::Setup setup;
    setup.loadConfig = [&] { return config; };
    setup.log = [](const std::string&) {};
    setup.index = index.get();
    setup.indexer = indexer.get();
    auto engine = std::make_unique<LiveEngine>(main, setup);
    size_t answers = 0, questions = 0;
    auto count = [&answers](const std::string&) { ++answers; };
    auto answered = [&questions](const std::string& json) {
      questions += Json::parse(json).value("status", "") == "ok";
    };
    for (int cycle = 0; cycle < cycles; ++cycle) {
      engine->refresh();
      if (cycle % 3 == 0) engine->callEnded();
      engine->search(cycle % 2 ? "soak" : "text", std::nullopt, count);
      engine->loadDay(cycle % 2 ? "2026-03-02" : Clock::formatter("yyyy-MM-dd").string(now), count);
      if (cycle % 10 == 0) {
        engine->launch("mail");
        if (cycle % 20 == 0) engine->stop("mail");
      }
      if (cycle % 5 == 2)
        engine->ask(
            "Where did I see the soak text?", [](auto&) {}, answered);
      // Another writer of the day file, changing one item while the engine works.
      TodayStore::shared().update(
          "counter", [&](Item& item) { item.title = "count " + std::to_string(++written); });
      main.runUntil([&] { return !indexer->paused(); }, 60s);
      // The fakes live in this process: their request logs must not count as growth.
      recorder.forgetRequests();
      model.forgetRequests();
      if (cycle == cycles / 10) rssStart = rssKB();
      if (cycle == cycles / 2) rssHalf = rssKB();
    }
    main.runUntil([&] { return false; }, 2s);
    engine.reset();
    main.run();
    rssEnd = rssKB();
    benchmark::DoNotOptimize(answers);
    state.counters["answers"] = static_cast<double>(answers);
    state.counters["questions_answered"] = static_cast<double>(questions);
  }
  state.counters["indexer_held"] = indexer->paused() ? 1 : 0;
  state.counters["fds_held_by_index"] =
      static_cast<double>(entries("/proc/self/fd")) - static_cast<double>(fdsBefore);
  indexer.reset();
  index.reset();
  const auto after = TodayStore::shared().item("counter");
  state.counters["cycles"] = cycles;
  state.counters["lost_changes"] =
      after && after->title == "count " + std::to_string(written) ? 0 : 1;
  state.counters["rss_kb_at_10pct"] = static_cast<double>(rssStart);
  state.counters["rss_kb_at_50pct"] = static_cast<double>(rssHalf);
  state.counters["rss_kb_end"] = static_cast<double>(rssEnd);
  state.counters["threads_left"] =
      static_cast<double>(threadsDownTo(threadsBefore)) - static_cast<double>(threadsBefore);
  state.counters["fds_left"] =
      static_cast<double>(entries("/proc/self/fd")) - static_cast<double>(fdsBefore);
  state.counters["children_left"] = static_cast<double>(children());
  std::fprintf(stderr, "threads before: %zu, now: %s\n", threadsBefore, threadNames().c_str());
}
BENCHMARK(BM_LiveEngineSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace tidewell
