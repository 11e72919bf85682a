/*
 * Plays a sample day from memory: `load` puts the file's JSON into `json_`, and launch, tick and
 * stop change it through `patch`, which finds the item by id, merges the new fields and calls
 * `onChange`. A launch starts a repeating timer whose ticks advance the run until the item is
 * shipped or stopped. `timers_` and `progress_` are both keyed by item id and are filled and
 * cleared together. Questions, searches and day loads leave the day alone, and their answers are
 * posted to the loop.
 */
#include "shell/stub_engine.h"

#include <cmath>

#include "common/bounds.h"
#include "common/json_file.h"
#include "day/today_file.h"

namespace tidewell {
namespace {
constexpr auto kTick = std::chrono::milliseconds(1500);
}

StubEngine::StubEngine(MainLoop& loop, std::filesystem::path sampleFile, NowFn now)
    : loop_(loop), sampleFile_(std::move(sampleFile)), now_(std::move(now)) {
  load();
}

StubEngine::~StubEngine() {
  for (const auto& [id, timer] : timers_) loop_.cancel(timer);
}

std::string StubEngine::data() const {
  try {
    return json_.dump();
  } catch (const Json::exception&) {
    return "{\"items\":[]}";
  }
}

// The day is replaced only by a JSON object, so a failed read keeps the items together with what
// launches have changed in them.
void StubEngine::load() {
  std::optional<Json> j = JsonFile::tryRead(sampleFile_, Bound::kDayFileBytes);
  if (j && j->is_object()) json_ = std::move(*j);
}

void StubEngine::refresh() {
  // Timers go before the file is read again: a tick left over would patch the fresh item of the
  // same id with the progress of a launch it no longer shows.
  for (const auto& [id, timer] : timers_) loop_.cancel(timer);
  timers_.clear();
  progress_.clear();
  load();
  if (onChange) onChange();
}

// The pointer leads into `json_` and is good until `load` replaces the day. Entries that are not
// objects or have no string id are passed over, and of two items with one id the first is found.
Json* StubEngine::item(const std::string& id) {
  auto items = json_.find("items");
  if (items == json_.end() || !items->is_array()) return nullptr;
  for (Json& it : *items) {
    if (!it.is_object()) continue;
    auto found = it.find("id");
    if (found != it.end() && found->is_string() && *found == id) return &it;
  }
  return nullptr;
}

void StubEngine::patch(const std::string& id, const Json& fields) {
  Json* it = item(id);
  if (!it) return;
  // "run" is merged key by key, while other fields are replaced whole. A tick that sends only
  // "progress" and "left_min" thus leaves the "started" that the launch wrote.
  for (const auto& [key, value] : fields.items()) {
    if (key == "run" && value.is_object()) {
      Json run = it->contains("run") && (*it)["run"].is_object() ? (*it)["run"] : Json::object();
      for (const auto& [k, v] : value.items()) run[k] = v;
      (*it)["run"] = run;
    } else {
      (*it)[key] = value;
    }
  }
  if (onChange) onChange();
}

void StubEngine::launch(const std::string& id) {
  Json* it = item(id);
  if (!it) return;
  auto status = it->find("status");
  // Only an unfinished item can be launched, so a second launch of a running one changes nothing.
  if (status == it->end() || *status != "unfinished") return;
  auto est = it->find("est_min");
  double estimate = est != it->end() && est->is_number() ? est->get<double>() : 10;
  patch(id, {{"status", "running"},
             {"who", "agent"},
             {"run",
              {{"progress", 0.04},
               {"left_min", estimate},
               {"started", Clock::formatter("HH:mm").string(now_())},
               {"session_id", nullptr}}}});
  // `load` called by itself can make an item unfinished again while its timer still runs; without
  // this cancel two timers would advance the same progress.
  if (auto old = timers_.find(id); old != timers_.end()) loop_.cancel(old->second);
  progress_[id] = 0.04;
  // The destructor cancels every timer, so a tick never outlives the engine.
  timers_[id] = loop_.every(kTick, [this, id, estimate] { tick(id, estimate); });
}

// Progress grows from 0.04 by 0.08 a tick, so a run takes about twelve ticks, some 18 seconds,
// whatever the estimate. The estimate shows only in "left_min": with 10 minutes, the first tick
// gives 0.12 and ceil(10 * 0.88) = 9.
void StubEngine::tick(const std::string& id, double estimate) {
  double progress = std::min(progress_[id] + 0.08, 1.0);
  progress_[id] = progress;
  if (progress >= 1.0) {
    loop_.cancel(timers_[id]);
    timers_.erase(id);
    progress_.erase(id);
    patch(id, {{"status", "shipped"}, {"run", {{"progress", 1}, {"left_min", 0}}}});
    return;
  }
  patch(id,
        {{"run", {{"progress", progress}, {"left_min", std::ceil(estimate * (1 - progress))}}}});
}

void StubEngine::stop(const std::string& id) {
  if (auto t = timers_.find(id); t != timers_.end()) {
    loop_.cancel(t->second);
    timers_.erase(t);
    progress_.erase(id);
  }
  // Applied with or without a timer, so an item that the sample file itself shows as running can
  // be stopped too.
  patch(id,
        {{"status", "unfinished"}, {"who", "me"}, {"run", {{"progress", 0}, {"stopped", true}}}});
}

void StubEngine::reply(TextFn fn, const Json& value) {
  std::string text;
  try {
    text = value.dump();
  } catch (const Json::exception&) {
    text = "null";
  }
  // The posted function holds the callback and the text but not the engine, so it can still run
  // after the engine is gone.
  loop_.post([fn = std::move(fn), text] { fn(text); });
}

void StubEngine::ask(const std::string& question, TextFn, TextFn done) {
  reply(std::move(done),
        {{"id", "ask-stub"},
         {"question", question},
         {"answer", ""},
         {"lang", "en"},
         {"moments", Json::array()},
         {"actions", Json::array()},
         {"asked_at", ""},
         {"status", "error"},
         {"error", "Sample data: questions need screenpipe and the live engine."}});
}

void StubEngine::search(const std::string& query, const std::optional<std::string>&, TextFn done) {
  reply(std::move(done), {{"q", query},
                          {"ms", 0},
                          {"total", 0},
                          {"fuzzy", false},
                          {"people", Json::array()},
                          {"apps", Json::array()},
                          {"moments", Json::array()},
                          {"icons", Json::object()},
                          {"docs", 0}});
}

void StubEngine::askHistory(TextFn done) { reply(std::move(done), Json::array()); }

void StubEngine::clearAskHistory(std::function<void(const std::optional<std::string>&)> done) {
  loop_.post([done = std::move(done)] { done(std::nullopt); });
}

void StubEngine::copyContext(const std::string&, TextFn done) {
  loop_.post([done = std::move(done)] { done(""); });
}

void StubEngine::loadDay(const std::string& day, TextFn update) {
  reply(std::move(update),
        {{"day", day}, {"status", "empty"}, {"moments", Json::array()}, {"agents", Json::array()}});
}

}  // namespace tidewell
