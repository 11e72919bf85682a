// Asker: answers one question about the user's captured history, in English or
// French. It reads the question without a model where it can (a small planning
// model only when the question names neither a term nor a period), searches the
// local history index and, when that is not enough, the recorder (holding the
// background indexer meanwhile), turns what it found into numbered moments, adds
// the recorder's activity summary for period questions or thin results, has the
// answering model write a short cited answer with safe actions, and attaches up to
// three thumbnails of frames found clean.
//
// Use: make one Asker per question (Asker::make), set `log` and `progress`, call
// ask() on a thread of its own; append a returned answer with AskHistory::append.
// ask() throws EngineError (recorder not running, model failure, unreadable reply),
// TransportError, or Cancelled when `stop` asked. Progress arrives as one line of
// JSON per step (an AskStep), from the asking thread and, while the answer streams,
// from the model backend's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "ask/ask_records.h"
#include "common/sleep.h"
#include "day/clock.h"
#include "day/config.h"
#include "llm/llm_backend.h"

namespace tidewell {

class SearchIndex;
class Indexer;

class Asker {
 public:
  using LogFn = std::function<void(const std::string& line)>;
  // One AskStep as compact JSON text.
  using ProgressFn = std::function<void(const std::string& stepJson)>;

  struct Timings {
    std::optional<int64_t> firstResult;  // ms to the "found" step
    int64_t answer = 0;                  // ms to the parsed answer
  };

  // `recorder` configures the recorder client; `index` is searched when given;
  // `indexer`, the one that fills it, is held while the recorder is read.
  // `plannerTimeout` bounds the planning call in seconds.
  Asker(Config recorder, std::shared_ptr<const LLMBackend> planner,
        std::shared_ptr<const LLMBackend> answerer, SearchIndex* index = nullptr,
        Indexer* indexer = nullptr, double plannerTimeout = 12);

  // An Asker on the given index and indexer with the configured backends; the
  // planner uses the small model. Throws EngineError::noBackend when no backend
  // can answer.
  static std::unique_ptr<Asker> make(const Config& config, SearchIndex& index, Indexer& indexer);

  LogFn log = [](const std::string&) {};
  NowFn now = Clock::now;
  // Waits out the time limits of the planner, the activity summary and the pictures.
  SleepFn sleep = Sleep::wait;
  ProgressFn progress;
  // Whether the indexer first catches up with the recorder (1.5 s at most) before the
  // index is searched: for an indexer that runs in the background.
  bool catchUp = false;

  AskAnswer ask(const std::string& question, std::stop_token stop = {});

  const Timings& timings() const { return timings_; }

 private:
  struct Question;

  void planQuestion(Question& q);
  void searchIndex(Question& q);
  void searchRecorder(Question& q);
  void addSummary(Question& q);
  AskAnswer nothingFound(Question& q);
  AskAnswer answerQuestion(Question& q);
  void emit(const Question& q, AskStep step);
  void emitFound(Question& q);
  void debug(const std::string& line) const;
  int64_t elapsed(const Question& q) const;

  Config recorder_;
  std::shared_ptr<const LLMBackend> planner_;
  std::shared_ptr<const LLMBackend> answerer_;
  SearchIndex* index_;
  Indexer* indexer_;
  double plannerTimeout_;
  Timings timings_;
};

}  // namespace tidewell
