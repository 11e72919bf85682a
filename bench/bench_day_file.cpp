// Reading and writing day-file items, the work every store operation repeats.
#include <benchmark/benchmark.h>

#include "common/bounds.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "day/item.h"
#include "day/today_file.h"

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

}  // namespace
