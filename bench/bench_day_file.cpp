// Reading and writing day-file items, the work every store operation repeats; and a day
// as large as the application takes (one item holding it, or 8,500 items) through each
// step between the file and the pages: the engine's read, the shell's, the payload and
// its check before a page is given it; and what the store's write renders of it within
// the bound its readers read it with.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include "common/bounds.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "day/day_fitting.h"
#include "day/item.h"
#include "day/today_file.h"
#include "detector/merge.h"
#include "shell/page_payload.h"
#include "shell/web_host.h"
#include "testkit/large_day.h"

namespace {

tidewell::Item sampleItem(int i) {
  tidewell::Item item;
  item.id = "item-" + std::to_string(i);
  item.status = "unfinished";
  item.who = "me";
  item.kind = tidewell::ItemKind::email;
  item.title = "Reply to the budget thread";
  item.say = "Léa asked for the budget by Friday and is still waiting for an answer.";
  item.app = "Mail";
  item.where = "Mail · Budget";
  item.span = {"09:05", "10:12"};
  item.step = "Draft the reply.";
  item.agent = "claude";
  item.prompt = std::string(600, 'p');
  item.safe_auto = true;
  for (int e = 0; e < 3; ++e) item.evidence.push_back({e, "09:05", "Mail", std::string(120, 'q')});
  return item;
}

void BM_DayFileItemsRoundTrip(benchmark::State& state) {
  tidewell::Json items = tidewell::Json::array();
  for (int i = 0; i < state.range(0); ++i) items.push_back(sampleItem(i).toJson());
  std::string text = tidewell::JsonIO::pretty(items);
  for (auto _ : state) {
    auto decoded = tidewell::JsonIO::decode<std::vector<tidewell::Item>>(
        text, tidewell::JsonFile::bounds(tidewell::Bound::kDayFileBytes));
    benchmark::DoNotOptimize(tidewell::JsonIO::pretty(
        tidewell::JsonIO::Codec<std::vector<tidewell::Item>>::write(decoded)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DayFileItemsRoundTrip)->Arg(10)->Arg(100);

// The minor page faults of the calling thread so far: pages it touched for the first time.
double faults() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  return static_cast<double>(use.ru_minflt);
}

// The page faults of the timed part, per iteration, as the counter "faults".
void countFaults(benchmark::State& state, double faulted) {
  state.counters["faults"] = benchmark::Counter(faulted, benchmark::Counter::kAvgIterations);
}

// The large day of `state.range(0)` items, made once per size.
const std::string& largeDay(int64_t items) {
  static std::map<int64_t, std::string> days;
  auto [it, made] = days.try_emplace(items);
  if (made) it->second = tidewell::testkit::largeDay(static_cast<size_t>(items));
  return it->second;
}

void BM_LargeDayEngineRead(benchmark::State& state) {
  const std::string& text = largeDay(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(tidewell::JsonIO::decode<tidewell::TodayFile>(
        text, tidewell::JsonFile::bounds(tidewell::Bound::kDayFileBytes)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LargeDayEngineRead)->Arg(1)->Arg(8500)->Unit(benchmark::kMillisecond);

void BM_LargeDayShellParse(benchmark::State& state) {
  const std::string& text = largeDay(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        tidewell::JsonIO::parse(text, tidewell::JsonFile::bounds(tidewell::Bound::kDayFileBytes)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LargeDayShellParse)->Arg(1)->Arg(8500)->Unit(benchmark::kMillisecond);

// The day as the shell holds it: parsed, its items apart.
struct HeldDay {
  explicit HeldDay(int64_t items)
      : day(tidewell::JsonIO::parse(largeDay(items),
                                    tidewell::JsonFile::bounds(tidewell::Bound::kDayFileBytes))),
        items(day["items"].begin(), day["items"].end()) {
    day.erase("items");
  }
  tidewell::Json day;
  std::vector<tidewell::Json> items;
};

void BM_LargeDayText(benchmark::State& state) {
  HeldDay held(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(tidewell::PagePayload::dayText(held.day, held.items));
}
BENCHMARK(BM_LargeDayText)->Arg(1)->Arg(8500)->Unit(benchmark::kMillisecond);

void BM_LargeDayPayload(benchmark::State& state) {
  HeldDay held(state.range(0));
  const tidewell::PagePayload::DayText text = tidewell::PagePayload::dayText(held.day, held.items);
  for (auto _ : state)
    benchmark::DoNotOptimize(tidewell::PagePayload::build(held.day, held.items, text, {}));
}
BENCHMARK(BM_LargeDayPayload)->Arg(1)->Arg(8500)->Unit(benchmark::kMillisecond);

void BM_LargeDayPayloadCheck(benchmark::State& state) {
  const std::string text = tidewell::JsonIO::compact(tidewell::JsonIO::parse(
      largeDay(state.range(0)), tidewell::JsonFile::bounds(tidewell::Bound::kDayFileBytes)));
  for (auto _ : state)
    benchmark::DoNotOptimize(tidewell::JsonIO::accepts(text, tidewell::WebHost::kJsonBounds));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LargeDayPayloadCheck)->Arg(1)->Arg(8500)->Unit(benchmark::kMillisecond);

// The large day of `items` items as the store's write renders it (DayFitting::fit), its
// message grown so that it fits indented (shape 0: as every write of a day within the
// bound), passes it by 100 bytes indented but fits on one line (1), or passes it by
// 1 MiB even on one line, so that its longest text is cut (2).
void BM_LargeDayFit(benchmark::State& state) {
  const tidewell::JsonIO::Bounds bounds =
      tidewell::JsonFile::bounds(tidewell::Bound::kDayFileBytes);
  tidewell::Json day = tidewell::JsonIO::parse(largeDay(state.range(0)), bounds);
  day["message"] = "";
  const size_t past[] = {0, 100, tidewell::Bound::kMiB};
  const size_t shape = static_cast<size_t>(state.range(1));
  const size_t size = shape == 2 ? tidewell::JsonIO::compact(day).size() + 1
                                 : tidewell::DayFitting::indented(day).size();
  day["message"] = std::string(tidewell::Bound::kDayFileBytes + past[shape] - size, 'm');
  // Only the fitting is timed: not the copy it changes, nor letting go of what it made.
  tidewell::Json copy;
  tidewell::DayFitting::Fitted fitted;
  double faulted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    copy = day;
    fitted = {};
    const double before = faults();
    state.ResumeTiming();
    fitted = tidewell::DayFitting::fit(copy, bounds);
    state.PauseTiming();
    faulted += faults() - before;
    state.ResumeTiming();
  }
  countFaults(state, faulted);
  state.counters["written"] = static_cast<double>(fitted.bytes.size());
  state.counters["cut"] = static_cast<double>(fitted.charactersCut);
}
BENCHMARK(BM_LargeDayFit)->ArgsProduct({{1, 8500}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The merge a refresh's error day makes of the large day an hour after it was written,
// when every item of it is still carried: a recorder that does not answer at a pull.
void BM_LargeDayMerge(benchmark::State& state) {
  const tidewell::TodayFile previous = tidewell::JsonIO::decode<tidewell::TodayFile>(
      largeDay(state.range(0)), tidewell::JsonFile::bounds(tidewell::Bound::kDayFileBytes));
  const tidewell::Date now = *tidewell::Clock::parse(previous.generated_at) + std::chrono::hours(1);
  const tidewell::TodayFile error =
      tidewell::TodayFile::empty("error", "not running", {}, "unreachable", now);
  const double before = faults();
  for (auto _ : state)
    benchmark::DoNotOptimize(tidewell::DayMerge::merge(error, previous, {}, {}, {}, now));
  countFaults(state, faults() - before);
}
BENCHMARK(BM_LargeDayMerge)->Arg(1)->Arg(500)->Arg(8500)->Unit(benchmark::kMillisecond);

}  // namespace
