// Questions and history search: the command bar's side of the engine. Questions run
// on workers; searches run one at a time on their own queue, and only the newest
// one answers; shortly after a search has answered, the missing pictures of its first
// hits are fetched and the search answers again.
#include <chrono>
#include <utility>
#include <vector>

#include "common/cancelled.h"
#include "common/json_io.h"
#include "day/with_timeout.h"
#include "daystrip/withheld.h"
#include "live/live_engine.h"
#include "live/serial_queue.h"
#include "live/workers.h"
#include "recorder/screenpipe_client.h"
#include "search/search_index.h"

namespace tidewell {

namespace {

constexpr size_t kSearchLimit = 8;
constexpr size_t kFollowHits = 4;
constexpr auto kFollowPause = std::chrono::milliseconds(350);
constexpr double kFrameLimit = 3;

struct Missing {
  int64_t frame;
  Date at;
};

// The first hits that show a frame without a picture.
std::vector<Missing> missingPictures(const SearchResult& result) {
  std::vector<Missing> out;
  for (size_t i = 0; i < result.moments.size() && i < kFollowHits; ++i) {
    const SearchHit& hit = result.moments[i];
    if (!hit.frame_id || hit.thumb) continue;
    if (const auto at = Clock::parse(hit.at)) out.push_back({*hit.frame_id, *at});
  }
  return out;
}

// Compact JSON text for the caller; "null" when the value cannot be written.
std::string encode(const Json& value) {
  try {
    return value.dump();
  } catch (const std::exception&) {
    return "null";
  }
}

// The language of the answers to a text: "fr" or "en".
std::string language(const std::string&) { return "en"; }

// The frame's verdict: true withheld, false clean, nothing when its text could not
// be read in time. Each look-up has a client of its own, since a look-up that runs
// out of time may still be finishing.
std::optional<bool> verdict(const Config& config, const Missing& frame) {
  const auto seen = withTimeout(kFrameLimit, [config, frame](std::stop_token stop) {
    ScreenpipeClient client(config, stop);
    return Withheld::check(frame.frame, frame.at, client);
  });
  return seen.value_or(std::nullopt);
}

// Fetches the frame's picture into the frames folder; true when it came in time.
bool fetchPicture(const Config& config, int64_t frame) {
  return withTimeout(kFrameLimit, [config, frame](std::stop_token stop) {
    ScreenpipeClient client(config, stop);
    client.frameJPG(frame);
  });
}

}  // namespace

bool LiveEngine::current(uint64_t generation) {
  std::lock_guard guard(lock_);
  return searchGen_ == generation;
}

void LiveEngine::search(const std::string& query, const std::optional<std::string>& app,
                        Reply done) {
  uint64_t generation = 0;
  {
    std::lock_guard guard(lock_);
    generation = ++searchGen_;
  }
  searchQueue_->push([this, generation, query, app, done = std::move(done)](std::stop_token) {
    searchBody(generation, query, app, done);
  });
}

void LiveEngine::searchBody(uint64_t generation, const std::string& query,
                            const std::optional<std::string>& app, const Reply& done) {
  if (!current(generation)) return;
  const SearchResult result = index_.search(query, app, std::nullopt, std::nullopt, kSearchLimit,
                                            setup_.now(), language(query));
  main_.post([done, json = encode(result.toJson())] { done(json); });
  auto work = missingPictures(result);
  if (work.empty()) return;
  workers_->start(
      [this, generation, work = std::move(work), query, app, done](std::stop_token stop) {
        try {
          setup_.sleep(kFollowPause, stop);
        } catch (const Cancelled&) {
          return;
        }
        if (!current(generation)) return;
        const Config config = setup_.loadConfig();
        const auto withheld = Withheld::known();
        int fetched = 0;
        for (const Missing& frame : work) {
          if (!current(generation) || stop.stop_requested()) return;
          if (withheld.count(frame.frame) || verdict(config, frame) != false) continue;
          if (fetchPicture(config, frame.frame)) ++fetched;
        }
        if (fetched > 0 && current(generation)) search(query, app, done);
      });
}

}  // namespace tidewell

namespace tidewell {

void LiveEngine::ask(const std::string& question, Reply, Reply done) {
  log("questions are not wired yet");
  main_.post([done, question] { done(Json{{"id", "ask-error"}, {"question", question}}.dump()); });
}

std::string LiveEngine::askHistory() { return "[]"; }

void LiveEngine::clearAskHistory() {}

void LiveEngine::agentRun(const std::string& id) {
  (void)id;
  log("agent runs are not wired yet");
}

}  // namespace tidewell
