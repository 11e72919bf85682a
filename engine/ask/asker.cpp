/*
 * Answers one question from start to end: it plans the search, queries the local index, turns to
 * the recorder when the index gives too little, and has a model write the answer from the moments
 * found. Asker::ask runs the steps in a fixed order, and each reads and extends the same Question,
 * so none can be moved ahead of the step that fills its input. Progress goes out through emit
 * between the steps. A question that yields nothing ends in nothingFound, without a call to the
 * answering model.
 */
#include "ask/asker.h"
#include "privacy/window_title.h"

#include <cstdlib>
#include <random>
#include <set>

#include "ask/ask_moments.h"
#include "ask/ask_progress.h"
#include "ask/ask_prompts.h"
#include "ask/ask_question.h"
#include "ask/ask_thumbnails.h"
#include "ask/bounded.h"
#include "ask/recorder_search.h"
#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/redact.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "llm/backends.h"
#include "recorder/screenpipe_client.h"
#include "search/indexer.h"
#include "search/search_index.h"

namespace tidewell {

namespace {

constexpr double kCatchUpSeconds = 1.5;
constexpr double kIndexerWait = 8;
constexpr double kSummarySeconds = 35;
constexpr size_t kIndexRows = 14;
constexpr const char* kPlannerModel = "claude-haiku-5-5";

// Ids are drawn, not counted: eight hex digits give 16^8, about 4.29 billion, values.
std::string answerID() {
  static const char* const hex = "0123456789abcdef";
  std::random_device random;
  std::string id = "ask-";
  for (int i = 0; i < 8; ++i) id += hex[random() % 16];
  return id;
}

// Brings index rows into the recorder's row type, so that moments are built from both sources
// alike. Audio is told apart by `kind`; the app name "Conversation" is only a label.
RawRow rowOf(const IndexRow& indexed) {
  RawRow row;
  const bool audio = indexed.kind == "audio";
  row.kind = audio ? RawRow::Kind::audio : RawRow::Kind::screen;
  row.date = indexed.ts;
  row.app = audio ? "Conversation" : indexed.app;
  row.window = indexed.window;
  row.url = indexed.url;
  row.text = indexed.text;
  row.frameID = indexed.frameID;
  row.speaker = indexed.speaker;
  return row;
}

// Repeated captures of one window count once, by application and cleaned title, while audio counts
// by its time stamp. Three captures of one window and one audio row give 2.
size_t distinctWindows(const std::vector<AskHeuristics::FoundRow>& rows) {
  std::set<std::string> keys;
  for (const auto& found : rows) {
    const RawRow& row = found.row;
    keys.insert(row.kind == RawRow::Kind::audio ? "a|" + Clock::isoFrac(row.date)
                                                : row.app + "|" + WindowTitle::clean(row.window));
  }
  return keys.size();
}

// Holds the indexer for one scope, once a running index pass has ended (or 8 s).
class IndexerPause {
 public:
  // Without an indexer both ends do nothing. The destructor resumes it also when the search inside
  // the scope throws, so indexing cannot stay paused.
  explicit IndexerPause(Indexer* indexer) : indexer_(indexer) {
    if (!indexer_) return;
    indexer_->pause();
    indexer_->idle(kIndexerWait);
  }
  ~IndexerPause() {
    if (indexer_) indexer_->resume();
  }
  IndexerPause(const IndexerPause&) = delete;
  IndexerPause& operator=(const IndexerPause&) = delete;

 private:
  Indexer* indexer_;
};

}  // namespace

// The working state of a single question, created in ask and handed from step to step; only the
// timings outlive it, in the Asker.
struct Asker::Question {
  std::string text;
  Date start;
  std::stop_token stop;
  std::unique_ptr<ScreenpipeClient> client;
  AskPlan plan;
  std::vector<std::string> terms;
  std::vector<AskHeuristics::FoundRow> found;
  int64_t hits = 0;
  std::map<std::string, int64_t> apps;
  AskSearch::RecorderResult recorder;
  std::vector<AskMoment> moments;
  std::optional<AskHeuristics::Digest> summary;
  // Template of the progress steps: planQuestion and the searches fill it, and later steps copy it
  // so that `via` and `term` stay the same.
  AskStep base;
  std::string id;
  std::vector<std::string> range;
};

// The index and the indexer are not owned and must outlive the Asker. Either may be null, as may
// the planner; the steps that use them test for it.
Asker::Asker(Config recorder, std::shared_ptr<const LLMBackend> planner,
             std::shared_ptr<const LLMBackend> answerer, SearchIndex* index, Indexer* indexer,
             double plannerTimeout)
    : recorder_(std::move(recorder)),
      planner_(std::move(planner)),
      answerer_(std::move(answerer)),
      index_(index),
      indexer_(indexer),
      plannerTimeout_(plannerTimeout) {}

std::unique_ptr<Asker> Asker::make(const Config& config, SearchIndex& index, Indexer& indexer) {
  std::shared_ptr<const LLMBackend> planner;
  try {
    Config small = config;
    small.model = kPlannerModel;
    planner = Backends::pick(std::nullopt, small);
  } catch (const std::exception&) {
    // Questions without terms or a period keep the heuristic plan.
  }
  // Outside the try on purpose of the flow: without an answering backend there is no Asker, so
  // this failure reaches the caller.
  auto answerer = Backends::pick(std::nullopt, config);
  return std::make_unique<Asker>(config, std::move(planner), std::move(answerer), &index, &indexer);
}

int64_t Asker::elapsed(const Question& q) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now() - q.start).count();
}

// The step is taken by value, so stamping the time leaves the caller's copy, often `base`,
// unchanged.
void Asker::emit(const Question& q, AskStep step) {
  step.ms = elapsed(q);
  if (progress) progress(AskJson::text(step));
}

void Asker::emitFound(Question& q) {
  emit(q, AskProgress::found(q.base, q.moments, q.hits, q.apps, q.terms));
  timings_.firstResult = elapsed(q);
}

void Asker::debug(const std::string& line) const {
  if (std::getenv("TIDEWELL_ASK_DEBUG")) log(Redact::pii(line));
}

AskAnswer Asker::ask(const std::string& question, std::stop_token stop) {
  Question q;
  q.text = Text::trim(question);
  q.start = now();
  q.stop = stop;
  q.client = std::make_unique<ScreenpipeClient>(recorder_, stop);
  planQuestion(q);
  searchIndex(q);
  searchRecorder(q);
  q.moments = AskHeuristics::moments(q.found, q.terms, q.start, q.plan.lang);
  // timings_ survives from the question before; without this reset the test after addSummary would
  // take the old value for a result already shown.
  timings_.firstResult.reset();
  // Shown before the summary is asked for, as that call may take up to 35 seconds. If only the
  // summary brings moments, the second test below reports them, so "found" goes out at most once.
  if (!q.moments.empty()) emitFound(q);
  addSummary(q);
  if (!q.moments.empty() && !timings_.firstResult) emitFound(q);
  for (const AskMoment& m : q.moments) {
    debug("  [" + std::to_string(m.ref) + "] " + m.t + " " + m.app + " \u00b7 " +
          Text::prefix(m.window, 40) + " \u00b7 " + Text::prefix(m.quote, 80));
  }
  q.id = answerID();
  q.range = {Clock::isoFmt(q.plan.from), Clock::isoFmt(q.plan.to)};
  // Without moments, an answer is still possible when the question is about a period alone and its
  // summary arrived.
  if (q.moments.empty() && !(q.plan.timeOnly && q.summary)) return nothingFound(q);
  return answerQuestion(q);
}

void Asker::planQuestion(Question& q) {
  q.plan = AskHeuristics::plan(q.text, q.start);
  // The model is asked only when the heuristics found neither a search nor a named period. Its
  // reply replaces the plan; on no reply the heuristic plan stays.
  if (q.plan.queries.empty() && !AskHeuristics::range(q.text, q.start).named && planner_) {
    const std::string user = AskPrompts::planUser(q.text, now());
    auto reply = bounded(
        plannerTimeout_, q.stop,
        [planner = planner_, user, seconds = plannerTimeout_](std::stop_token s) {
          return planner->complete(AskPrompts::planner(), user, {300, seconds}, {}, s);
        },
        sleep);
    if (reply) {
      q.plan = AskPrompts::parsePlan(*reply, q.plan, now());
    } else {
      log("ask: planner unavailable, heuristics");
    }
  }
  log("ask: " + std::to_string(q.plan.queries.size()) + " queries, " +
      std::to_string(static_cast<int64_t>(Clock::seconds(q.plan.to, q.plan.from) / 3600)) +
      "h, timeOnly " + (q.plan.timeOnly ? "true" : "false"));
  debug("ask plan: " +
        JsonIO::compact(JsonIO::Codec<std::vector<AskQuery>>::write(q.plan.queries)));
  for (const AskQuery& query : q.plan.queries) {
    if (query.q && !query.q->empty()) q.terms.push_back(*query.q);
  }
  q.base.phase = "sources";
  q.base.via = "index";
  // The shown term is the first text term; a plan with window searches alone shows its first
  // window name.
  if (!q.terms.empty()) {
    q.base.term = q.terms.front();
  } else {
    for (const AskQuery& query : q.plan.queries) {
      if (!query.window) continue;
      q.base.term = *query.window;
      break;
    }
  }
}

void Asker::searchIndex(Question& q) {
  if (q.plan.timeOnly || q.plan.queries.empty() || !index_ || index_->count() < 1) return;
  for (const std::string& app : index_->topApps(8)) q.base.sources.push_back({app, 0});
  emit(q, q.base);
  if (indexer_ && catchUp) indexer_->catchUp(kCatchUpSeconds);
  Cancelled::check(q.stop);
  // The limit matters for the planner's plans; the heuristic ones are already cut to four.
  for (size_t i = 0; i < q.plan.queries.size() && i < 4; ++i) {
    const AskQuery& query = q.plan.queries[i];
    const auto result =
        index_->askRows(query.q, query.window, query.app, q.plan.from, q.plan.to, kIndexRows);
    for (const IndexRow& row : result.rows) q.found.push_back({rowOf(row), static_cast<int>(i)});
    // Totals are added up per query, so a document matching two queries counts twice, and `hits`
    // can exceed the number of rows kept.
    q.hits += result.total;
    for (const auto& [app, n] : result.apps) q.apps[app] += n;
  }
  debug("ask: index " + std::to_string(q.found.size()) + " windows, " + std::to_string(q.hits) +
        " docs");
}

void Asker::searchRecorder(Question& q) {
  if (q.plan.queries.empty()) return;
  // Few windows are a reason to look further only if the index does not reach back to the start of
  // the period; otherwise the recorder is left alone. An empty result goes to the recorder in
  // either case.
  const bool thin = distinctWindows(q.found) < 3 && index_ && !index_->covers(q.plan.from);
  if (!q.found.empty() && !thin) return;
  // `via` changes only when the index gave nothing; rows that merely add to a thin result leave it
  // at "index".
  if (q.found.empty()) {
    q.base.via = "screenpipe";
    q.base.sources.clear();
    emit(q, q.base);
  }
  {
    // The inner braces end the pause right after the search, before the rows are merged.
    IndexerPause hold(indexer_);
    q.recorder = AskSearch::recorder(*q.client, q.plan, q.start, now, log);
  }
  for (const auto& found : q.recorder.rows) {
    q.apps[found.row.kind == RawRow::Kind::audio ? "Audio" : found.row.app] += 1;
  }
  q.hits += static_cast<int64_t>(q.recorder.rows.size());
  q.found.insert(q.found.end(), q.recorder.rows.begin(), q.recorder.rows.end());
}

void Asker::addSummary(Question& q) {
  const bool shortPeriod = Clock::seconds(q.plan.to, q.plan.from) / 86400 <= 2;
  // A period question always gets the summary. A topic gets it with at most 2 moments over at most
  // 2 days: "yesterday" with one moment qualifies, the default 7 days do not.
  if (!q.plan.timeOnly && !(q.moments.size() <= 2 && shortPeriod)) return;
  std::optional<std::string> search;
  if (!q.plan.timeOnly && !q.terms.empty()) search = q.terms.front();
  auto summary = bounded(
      kSummarySeconds, q.stop,
      [recorder = recorder_, from = q.plan.from, to = q.plan.to, search](std::stop_token s) {
        ScreenpipeClient client(recorder, s);
        return client.activitySummary(from, to, search);
      },
      sleep);
  // Three ways to have no summary: the time limit passed, the client returned none, or the reply
  // is not a JSON object. The question goes on without it.
  if (!summary || !*summary || !(*summary)->is_object()) return;
  const Json& object = **summary;
  q.summary = AskHeuristics::digest(object);
  // Numbering continues after the highest one in use, so that a number cited by the model names
  // one moment: after 1 and 2 the new ones start at 3.
  int64_t next = 1;
  for (const AskMoment& m : q.moments) next = std::max(next, m.ref + 1);
  auto more = AskHeuristics::snippetMoments(object, q.terms, q.start, q.plan.lang, next, q.moments);
  q.moments.insert(q.moments.end(), more.begin(), more.end());
}

AskAnswer Asker::nothingFound(Question& q) {
  // A period question comes here only without a summary, which is reported as an error, not as an
  // empty period.
  if (q.plan.timeOnly) {
    const bool down = q.client->health().status == "unreachable";
    throw EngineError::screenpipe(down ? "not running" : "activity summary timed out");
  }
  const auto& r = q.recorder;
  // If every search failed, "nothing found" would be untrue, so the last error is passed on. One
  // search that worked is enough for the empty answer.
  if (r.searches >= 1 && r.failures == r.searches && r.lastError) {
    std::rethrow_exception(r.lastError);
  }
  AskAnswer out;
  out.id = q.id;
  out.question = q.text;
  out.answer = q.plan.lang == "fr"
                   ? "Rien trouvé dans ce que screenpipe a capturé sur cette période."
                   : "Nothing in what screenpipe captured over that period.";
  out.lang = q.plan.lang;
  out.asked_at = Clock::isoFmt(q.start);
  out.status = "empty";
  out.range = q.range;
  return out;
}

AskAnswer Asker::answerQuestion(Question& q) {
  // One mask serves the whole call: pack fills it with placeholders, and the streamed preview and
  // parse need the same one to put the values back.
  PIIMask mask;
  const std::string summaryText = q.summary ? q.summary->text : "";
  const std::string moments = AskPrompts::pack(q.moments, summaryText, mask);
  AskStep reconstruct = q.base;
  reconstruct.phase = "reconstruct";
  reconstruct.sources.clear();
  reconstruct.matches.clear();
  reconstruct.count = 0;
  reconstruct.text.clear();
  emit(q, reconstruct);
  const auto f = Clock::formatter("EEEE yyyy-MM-dd HH:mm");
  const std::string prompt = "Now: " + f.string(q.start) + ". Searched: " + f.string(q.plan.from) +
                             " \u2192 " + f.string(q.plan.to) + ".\nLanguage: " + q.plan.lang +
                             "\nQuestion: " + q.text + "\n\n" + moments;
  Throttle throttle;
  PartialAnswer answer;
  LLMBackend::OnText onText;
  if (progress) {
    // Captures locals by reference, so the backend may call this only until `complete` returns.
    onText = [&](const std::string& reply) {
      if (auto step = AskProgress::streamed(reconstruct, reply, answer, mask, throttle))
        emit(q, *step);
    };
  }
  const std::string reply = answerer_->complete(AskPrompts::answer(), prompt,
                                                {1200, Bound::kAnswerCallSeconds}, onText, q.stop);
  AskAnswer parsed =
      AskPrompts::parse(reply, q.text, q.plan.lang, q.moments,
                        q.summary ? q.summary->urls : std::vector<std::string>{}, mask);
  // Runs on the parsed answer, so checks and fetches are spent on cited moments only; the answer
  // time logged below includes them.
  AskThumbnails::attach(parsed.moments, recorder_, q.stop, sleep);
  timings_.answer = elapsed(q);
  log("ask: " + std::to_string(q.moments.size()) + " moments via " + q.base.via + " \u2192 " +
      std::to_string(parsed.moments.size()) + " cited, " + std::to_string(parsed.actions.size()) +
      " actions; first result " +
      (timings_.firstResult ? std::to_string(*timings_.firstResult) + " ms" : "-") + ", answer " +
      std::to_string(timings_.answer) + " ms");
  parsed.id = q.id;
  parsed.asked_at = Clock::isoFmt(q.start);
  parsed.range = q.range;
  return parsed;
}

}  // namespace tidewell
