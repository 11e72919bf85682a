// Questions and history search: the command bar's side of the engine. Questions run
// on workers, a few at once; searches run one at a time on their own queue, and only the newest
// one answers; shortly after a search has answered, the missing pictures of its first
// hits are fetched and the search answers again. The question history's lists, clears and
// answers kept run one at a time on a queue of their own, in the order asked.
#include <chrono>
#include <utility>
#include <vector>

#include "ask/ask_history.h"
#include "ask/ask_question.h"
#include "ask/asker.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/serial_queue.h"
#include "day/with_timeout.h"
#include "detector/withheld.h"
#include "live/live_engine.h"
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
    return JsonIO::compact(value);
  } catch (const std::exception&) {
    return "null";
  }
}

// The language of the answers to a text: "fr" or "en".
std::string language(const std::string& text) {
  return AskHeuristics::isFrench(text) ? "fr" : "en";
}

// What a failed question tells the user, in the question's language.
std::string failure(const std::exception_ptr& error, bool french) {
  try {
    std::rethrow_exception(error);
  } catch (const EngineError& e) {
    // Every failure of the model call, its refusals included, says what went wrong.
    if (e.isLLM()) return e.message();
    switch (e.kind()) {
      case EngineError::Kind::screenpipe:
      case EngineError::Kind::screenpipeRefused:
      case EngineError::Kind::noScreenpipeToken:
        return french ? "screenpipe ne répond pas." : "screenpipe is not answering.";
      case EngineError::Kind::noBackend:
        return french ? "Connecte Claude dans les réglages pour poser des questions."
                      : "Connect Claude in Settings to ask questions.";
      case EngineError::Kind::settings:
        return e.description();
      default:
        break;
    }
  } catch (...) {
  }
  return french ? "La réponse n'a pas abouti. Réessaie." : "Couldn't answer. Try again.";
}

// The error answer to a question, as JSON text: nothing found, `message` said.
std::string errorAnswer(const std::string& question, bool french, std::string message, Date now) {
  AskAnswer answer;
  answer.id = "ask-error";
  answer.question = question;
  answer.lang = french ? "fr" : "en";
  answer.asked_at = Clock::isoFmt(now);
  answer.status = "error";
  answer.error = std::move(message);
  return encode(answer.toJson());
}

// The frame's verdict: true withheld, false clean, nothing when its text could not
// be read in time. Each look-up has a client of its own, since a look-up that runs
// out of time may still be finishing.
std::optional<bool> verdict(const Config& config, const Missing& frame, const SleepFn& limit) {
  const auto seen = withTimeout(
      kFrameLimit,
      [config, frame](std::stop_token stop) {
        ScreenpipeClient client(config, stop);
        return Withheld::check(frame.frame, frame.at, client);
      },
      limit);
  return seen.value_or(std::nullopt);
}

// Fetches the frame's picture into the frames folder; true when it came in time.
bool fetchPicture(const Config& config, int64_t frame, const SleepFn& limit) {
  return withTimeout(
      kFrameLimit,
      [config, frame](std::stop_token stop) {
        ScreenpipeClient client(config, stop);
        client.frameJPG(frame);
      },
      limit);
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
  searchQueue_->submit([this, generation, query, app, done = std::move(done)](std::stop_token) {
    searchBody(generation, query, app, done);
  });
}

void LiveEngine::searchBody(uint64_t generation, const std::string& query,
                            const std::optional<std::string>& app, const Reply& done) {
  if (!current(generation)) return;
  const SearchResult result = index_.search(query, app, std::nullopt, std::nullopt, kSearchLimit,
                                            setup_.now(), language(query), withheld_.get());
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
        const auto config =
            pictureSettings_.read(setup_.loadConfig, logFn(), "pictures of the search wait: ");
        if (!config) return;
        const auto withheld = Withheld::known();
        int fetched = 0;
        for (const Missing& frame : work) {
          if (!current(generation) || stop.stop_requested()) return;
          if (withheld.count(frame.frame) || verdict(*config, frame, setup_.limit) != false)
            continue;
          if (fetchPicture(*config, frame.frame, setup_.limit)) ++fetched;
        }
        if (fetched > 0 && current(generation)) search(query, app, done);
      });
}

}  // namespace tidewell

namespace tidewell {

void LiveEngine::ask(const std::string& question, Reply progress, Reply done) {
  // Each question ends with exactly one answer, given on the main queue.
  const auto answer = [this, done](const std::string& json) {
    main_.post([done, json] { done(json); });
  };
  const bool french = AskHeuristics::isFrench(question);
  const bool taken =
      questions_.start([this, question, french, progress, answer](std::stop_token stop) {
        try {
          auto asker = Asker::make(setup_.loadConfig(), index_, indexer_);
          asker->log = logFn();
          asker->now = setup_.now;
          asker->sleep = setup_.limit;
          asker->catchUp = indexing_;
          asker->progress = [this, progress](const std::string& step) {
            main_.post([progress, step] { progress(step); });
          };
          const AskAnswer reply = asker->ask(question, stop);
          std::string json = encode(reply.toJson());
          // Given once kept, so that a list asked after the answer holds it.
          historyQueue_->submit([this, reply, answer, json = std::move(json)](std::stop_token) {
            AskHistory::append(reply, logFn());
            answer(json);
          });
        } catch (...) {
          const auto error = std::current_exception();
          log("ask failed (" + errorCode(error) + ")");
          answer(errorAnswer(question, french, failure(error, french), setup_.now()));
        }
      });
  if (taken) return;
  log("ask turned away: too many questions at once");
  answer(errorAnswer(question, french,
                     french ? "Trop de questions à la fois, réessaie dans un instant."
                            : "Too many questions at once, try again in a moment.",
                     setup_.now()));
}

void LiveEngine::askHistory(Reply done) {
  historyQueue_->submit([this, done = std::move(done)](std::stop_token) {
    Json list = Json::array();
    for (const AskAnswer& answer : AskHistory::load(logFn())) list.push_back(answer.toJson());
    std::string json = encode(list);
    if (json == "null") json = "[]";
    postHere([done, json = std::move(json)] { done(json); });
  });
}

void LiveEngine::clearAskHistory(std::function<void(const std::optional<std::string>&)> done) {
  historyQueue_->submit([this, done = std::move(done)](std::stop_token) {
    std::optional<std::string> why;
    try {
      AskHistory::clear(logFn());
    } catch (const std::exception& e) {
      log(std::string("history not cleared: ") + e.what());
      why = e.what();
    }
    postHere([done, why = std::move(why)] { done(why); });
  });
}

}  // namespace tidewell
