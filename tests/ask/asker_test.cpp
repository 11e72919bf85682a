/*
 * Runs whole questions through Asker against a fake recorder, a fake model server and a real index
 * in a temporary folder. Each test fills the recorder or the index, queues the model's replies,
 * asks, and then checks the answer, the requests that went out, the progress steps and the log.
 * The clock is fixed, so periods such as "yesterday" have exact bounds. Most tests end by checking
 * that the indexer is not left paused, whether the question was answered, failed or was stopped.
 */
#include "ask/asker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ask/ask_prompts.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/transport_error.h"
#include "day/today_store.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_recorder.h"
#include "fakes/scripted_llm.h"
#include "llm/messages_api.h"
#include "search/indexer.h"
#include "search/search_index.h"
#include "testkit/background_process.h"
#include "testkit/dates.h"
#include "testkit/manual_timer.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeMessagesAPI;
using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::LoggedRequest;
using fakes::OcrItem;

// The model's reply streamed in three pieces.
FakeMessagesAPI::Answer streamed(const Json& reply) {
  // Cut by bytes, with the remainder in the last piece: 20 bytes go out as 6, 6 and 8. A piece can
  // therefore end in the middle of a key or a word, and the reader has to cope with unfinished
  // JSON.
  const std::string text = reply.dump();
  const size_t third = text.size() / 3;
  return FakeMessagesAPI::stream(
      {text.substr(0, third), text.substr(third, third), text.substr(2 * third)});
}

// Members are built in the order they are declared, and several lean on earlier ones: the time
// zone must be set before now_ is worked out, the temporary folder must exist before the index
// opens in it, and the fake model must be up before answerer_ takes its endpoint. Keep that order
// when adding members.
class AskerTest : public ::testing::Test {
 protected:
  AskerTest()
      : index_((support_.path() / "index.sqlite").string()),
        indexer_(index_, store_, [this] { return now_; }) {
    index_.setLog([](const std::string&) {});
    // Read through a callback, so the indexer talks to the same fake recorder as the Asker.
    indexer_.loadConfig = [this] { return recorder_.config(); };
    indexer_.log = [](const std::string&) {};
  }

  // Makes a new Asker on each call, but all of them write to the same log_ and steps_, so a test
  // that asks twice sees both runs there. The callbacks hold a pointer to the fixture; an Asker
  // must not outlive it.
  std::unique_ptr<Asker> asker(std::shared_ptr<const LLMBackend> planner = nullptr,
                               double plannerTimeout = 12) {
    auto out = std::make_unique<Asker>(recorder_.config(), std::move(planner), answerer_, &index_,
                                       &indexer_, plannerTimeout);
    out->now = [this] { return now_; };
    // No step runs out of time: a step's verdict never hangs on the machine's speed.
    out->sleep = limits_.sleeper();
    out->log = [this](const std::string& line) {
      // The stop test reads the steps on one thread while ask() adds them on another, so both
      // lists are filled under the lock.
      std::lock_guard guard(lock_);
      log_.push_back(line);
    };
    out->progress = [this](const std::string& json) {
      std::lock_guard guard(lock_);
      // Parsed with the strict reader, so a progress line that is not a well-formed step throws
      // here instead of passing unnoticed.
      steps_.push_back(AskStep::fromJson(Json::parse(json)));
    };
    return out;
  }

  // A captured screen row in the recorder, with a clean picture.
  void capture(Date when, const std::string& app, const std::string& window,
               const std::string& text, int64_t frame, const std::string& url = "") {
    OcrItem item{when, app, window, text, frame};
    // Left unset when there is no address, so the recorder's row carries none rather than an empty
    // one.
    if (!url.empty()) item.url = url;
    recorder_.add(item.item());
    // The picture goes under the row's own frame number; the tests expect it back as a thumb such
    // as frames/501.jpg.
    recorder_.setFrame(frame, FakeRecorder::jpeg());
  }

  // The same row in the local index too.
  void index(Date when, const std::string& app, const std::string& window, const std::string& text,
             int64_t frame, const std::string& url = "") {
    capture(when, app, window, text, frame, url);
    // Exactly one new row must go in. A failed ASSERT in a helper only leaves the helper, so the
    // test itself would run on.
    ASSERT_EQ(index_.add({{"screen", when, app, window, url, text, frame}}), 1);
  }

  // Gives each step as "phase/via", for instance "found/index", in the order the steps arrived.
  std::vector<std::string> phases() {
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    for (const auto& s : steps_) out.push_back(s.phase + "/" + s.via);
    return out;
  }

  std::vector<LoggedRequest> daySearches() const {
    std::vector<LoggedRequest> out;
    for (const auto& r : recorder_.requests("/search")) {
      // A length of 160 marks the day searches. Window fetches ask for 2500 and audio searches for
      // 1200, so neither is counted here.
      if (r.query.at("max_content_length") == "160") out.push_back(r);
    }
    return out;
  }

  // First on purpose: localAt and the expected +01:00 offsets depend on it.
  testkit::ScopedEnv tz_{"TZ", "Europe/Paris"};
  testkit::TempSupport support_;
  testkit::ManualTimer limits_;
  FakeRecorder recorder_;
  FakeMessagesAPI model_;
  std::shared_ptr<const LLMBackend> answerer_ = std::make_shared<MessagesAPI>(
      model_.endpoint(), std::map<std::string, std::string>{{"x-api-key", "sk-test"}}, "model-x",
      "key");
  SearchIndex index_;
  TodayStore store_{support_.path() / "today.json"};
  Indexer indexer_;
  // Both the indexer and the Asker read this one moment, so the tests can spell out period bounds
  // to the second.
  const Date now_ = testkit::localAt("2026-03-04", "14:30");  // a Wednesday
  std::mutex lock_;
  std::vector<std::string> log_;
  std::vector<AskStep> steps_;
};

TEST_F(AskerTest, EnglishQuestionAnsweredFromTheIndex) {
  index(testkit::localAt("2026-03-04", "11:00"), "Mail", "Invoice from Acme",
        "Invoice 2041 from Acme, contact billing@acme.io, due Friday", 501);
  index(testkit::localAt("2026-03-04", "10:00"), "Firefox", "Acme billing portal",
        "Invoice 2041 total for Acme", 502, "https://billing.acme.io/invoices/2041");
  index(testkit::localAt("2026-03-04", "09:00"), "Code", "notes.md", "pay the Acme invoice", 503);
  // The model only knows the masked address. [EMAIL_1] has to be turned back into the real one in
  // the answer and in the copy action, and cites 1 and 2 pick the first two moments of the prompt.
  model_.enqueue(
      streamed({{"answer", "In Mail at 11:00, from [EMAIL_1]."},
                {"cites", {1, 2}},
                {"actions",
                 {{{"kind", "open_url"},
                   {"label", "Open the invoice"},
                   {"url", "https://billing.acme.io/invoices/2041"}},
                  {{"kind", "copy"}, {"label", "Copy the address"}, {"text", "[EMAIL_1]"}}}}}));

  // The spaces and the line break around the question must be gone from answer.question.
  const AskAnswer answer = asker()->ask("  Where did I see the invoice from Acme?\n");

  EXPECT_TRUE(daySearches().empty());  // three windows in the index are enough
  EXPECT_EQ(answer.question, "Where did I see the invoice from Acme?");
  EXPECT_EQ(answer.answer, "In Mail at 11:00, from billing@acme.io.");
  EXPECT_EQ(answer.lang, "en");
  EXPECT_EQ(answer.status, "ok");
  EXPECT_TRUE(Regex("ask-[0-9a-f]{8}").fullMatch(answer.id)) << answer.id;
  EXPECT_EQ(answer.asked_at, "2026-03-04T14:30:00+01:00");
  // With no period named, the search goes back seven days from now, the 168h of the log line
  // below.
  EXPECT_EQ(answer.range,
            (std::vector<std::string>{"2026-02-25T14:30:00+01:00", "2026-03-04T14:30:00+01:00"}));
  ASSERT_EQ(answer.moments.size(), 2u);
  EXPECT_EQ(answer.moments[0].app, "Mail");
  EXPECT_EQ(answer.moments[0].thumb, "frames/501.jpg");
  EXPECT_EQ(answer.moments[1].url, "https://billing.acme.io/invoices/2041");
  ASSERT_EQ(answer.actions.size(), 2u);
  EXPECT_EQ(answer.actions[0].url, "https://billing.acme.io/invoices/2041");
  EXPECT_EQ(answer.actions[1].text, "billing@acme.io");

  const auto request = model_.requests().at(0).json();
  EXPECT_EQ(request.at("system"), AskPrompts::answer());
  EXPECT_EQ(request.at("max_tokens"), 1200);
  const std::string prompt = request.at("messages").at(0).at("content").get<std::string>();
  // Moments are numbered from 1, newest first, and those numbers are what the model cites. The
  // language and both ends of the period are stated before them.
  EXPECT_TRUE(prompt.starts_with(
      "Now: Wednesday 2026-03-04 14:30. Searched: Wednesday 2026-02-25 14:30 \u2192 Wednesday "
      "2026-03-04 14:30.\nLanguage: en\nQuestion: Where did I see the invoice from Acme?\n\n"
      "MOMENTS:\n[1] 11:00 \u00b7 Mail \u00b7 Invoice from Acme\n"))
      << prompt;
  // The real address must never reach the model, though the captured text holds it.
  EXPECT_EQ(prompt.find("billing@acme.io"), std::string::npos);

  const auto seen = phases();
  ASSERT_GE(seen.size(), 4u);
  // Only the first four steps are fixed; how many more follow depends on how the answer streams.
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4),
            (std::vector<std::string>{"sources/index", "found/index", "reconstruct/index",
                                      "reconstruct/index"}));
  EXPECT_EQ(steps_[0].term, "Acme");
  EXPECT_EQ(steps_[1].count, 7);  // documents found by the four queries together
  // The last step shows the answer so far. Placeholders must already be replaced there, since this
  // text is meant to be seen as it streams.
  EXPECT_FALSE(steps_.back().text.empty());
  EXPECT_EQ(steps_.back().text.find("[EMAIL_"), std::string::npos);
  EXPECT_EQ(log_.front(), "ask: 4 queries, 168h, timeOnly false");
  // Three moments went into the prompt but two were cited, and only the cited ones are in the
  // answer.
  EXPECT_TRUE(log_.back().starts_with("ask: 3 moments via index \u2192 2 cited, 2 actions"))
      << log_.back();
  EXPECT_FALSE(indexer_.paused());
}

TEST_F(AskerTest, FrenchQuestionAnsweredFromTheRecorder) {
  // Put in the recorder alone; the index stays empty, so the row can only be found by searching
  // the recorder.
  capture(testkit::localAt("2026-03-03", "16:00"), "Firefox", "pricing - Slack",
          "L\u00e9a: the budget is 12k, send it to lea@acme.io", 601);
  model_.enqueue(streamed({{"answer", "L\u00e9a a dit que le budget est de 12k."},
                           {"cites", {1}},
                           {"actions",
                            {{{"kind", "draft_email"},
                              {"label", "\u00c9crire \u00e0 L\u00e9a"},
                              {"to", "[EMAIL_1]"},
                              {"subject", "Budget"},
                              {"body", "Bonjour"}}}}}));

  // The indexer is held while Ask reads the recorder.
  std::atomic<int> searches = 0, held = 0;
  recorder_.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    auto length = r.query.find("max_content_length");
    if (r.path != "/search" || length == r.query.end() || length->second != "160")
      return std::nullopt;
    ++searches;
    if (indexer_.paused()) ++held;
    return std::nullopt;
  });

  testkit::ScopedEnv debug("TIDEWELL_ASK_DEBUG", "");
  const AskAnswer answer = asker()->ask("qu'est-ce que L\u00e9a a dit sur le budget hier ?");
  EXPECT_GT(searches, 0);
  // Equal counts mean that no day search ran while the indexer was free to work. The check above
  // keeps this from passing as 0 == 0.
  EXPECT_EQ(held, searches);
  // Debug lines show the moments, with addresses masked.
  const auto line = std::find_if(log_.begin(), log_.end(), [](const std::string& l) {
    return l.starts_with("  [1] hier 16:00");
  });
  ASSERT_NE(line, log_.end());
  EXPECT_EQ(line->find("lea@acme.io"), std::string::npos) << *line;

  EXPECT_EQ(answer.lang, "fr");
  EXPECT_EQ(answer.status, "ok");
  ASSERT_EQ(answer.moments.size(), 1u);
  EXPECT_EQ(answer.moments[0].t, "hier 16:00");
  EXPECT_EQ(answer.moments[0].thumb, "frames/601.jpg");
  ASSERT_EQ(answer.actions.size(), 1u);
  EXPECT_EQ(answer.actions[0].to, "lea@acme.io");
  // "hier" is the whole day before, from midnight to midnight, and so does not run on to 14:30
  // today.
  EXPECT_EQ(answer.range,
            (std::vector<std::string>{"2026-03-03T00:00:00+01:00", "2026-03-04T00:00:00+01:00"}));
  EXPECT_FALSE(daySearches().empty());
  const auto seen = phases();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
            (std::vector<std::string>{"sources/screenpipe", "found/screenpipe",
                                      "reconstruct/screenpipe"}));
  EXPECT_TRUE(steps_[0].sources.empty());
  EXPECT_FALSE(indexer_.paused());
}

TEST_F(AskerTest, TheRecorderIsSearchedWhenTheIndexIsThinAndShort) {
  // One window is thin, and the index does not yet claim to reach back to midnight, so its result
  // may be incomplete and the recorder is asked as well.
  index(testkit::localAt("2026-03-04", "11:00"), "Mail", "Invoice from Acme", "Invoice from Acme",
        701);
  capture(testkit::localAt("2026-03-04", "12:00"), "Numbers", "Acme sheet", "Acme totals", 702);
  model_.enqueue(streamed({{"answer", "Twice."}, {"cites", {1, 2}}}));
  const AskAnswer answer = asker()->ask("Acme invoice today");
  EXPECT_FALSE(daySearches().empty());
  EXPECT_EQ(answer.moments.size(), 2u);
  // The steps keep naming the index even though the recorder added the second moment.
  for (const auto& step : steps_) EXPECT_EQ(step.via, "index");
  EXPECT_FALSE(indexer_.paused());

  // Once the index reaches back to the period's start, one window is enough.
  index_.setMeta("back",
                 std::to_string(Clock::epochSeconds(testkit::localAt("2026-03-04", "00:00"))));
  // The fake keeps the requests of both questions, so the second one is judged by whether the
  // count grows.
  const size_t before = daySearches().size();
  model_.enqueue(streamed({{"answer", "Once."}, {"cites", {1}}}));
  asker()->ask("Acme invoice today");
  EXPECT_EQ(daySearches().size(), before);
}

TEST_F(AskerTest, ACatchUpFirstIndexesWhatTheRecorderCapturedSince) {
  index(testkit::localAt("2026-03-04", "11:00"), "Mail", "Invoice from Acme", "Invoice from Acme",
        801);
  // Only the recorder has this row. It reaches the index if, and only if, a catch-up runs.
  capture(testkit::localAt("2026-03-04", "14:00"), "Numbers", "Acme sheet", "Acme invoice totals",
          802);
  model_.enqueue(streamed({{"answer", "Twice."}, {"cites", {1, 2}}}));
  asker()->ask("Acme invoice today");
  // Let the indexer finish before counting; otherwise a late catch-up could slip past the check.
  indexer_.idle(10);
  EXPECT_EQ(index_.count(), 1) << "no catch-up unless asked for";

  model_.enqueue(streamed({{"answer", "Twice."}, {"cites", {1, 2}}}));
  auto caughtUp = asker();
  // Must be set before ask(). The count then goes from 1 to 2 as the 14:00 row is taken in.
  caughtUp->catchUp = true;
  caughtUp->ask("Acme invoice today");
  indexer_.idle(10);
  EXPECT_EQ(index_.count(), 2);
  EXPECT_FALSE(indexer_.paused());
}

TEST_F(AskerTest, PeriodQuestions) {
  // The summary gives moments: answered.
  recorder_.setActivitySummary({{"apps", {{{"name", "Code"}, {"minutes", 50}}}},
                                {"snippets",
                                 {{{"text", "refactored the parser"},
                                   {"timestamp", "2026-03-03T10:00:00Z"},
                                   {"app_name", "Code"},
                                   {"window_name", "parser.cpp"}}}}});
  model_.enqueue(streamed({{"answer", "You refactored the parser."}, {"cites", {1}}}));
  const AskAnswer answered = asker()->ask("what did I do yesterday");
  EXPECT_EQ(answered.status, "ok");
  EXPECT_EQ(answered.moments.at(0).app, "Code");
  EXPECT_TRUE(daySearches().empty());  // a period question has nothing to search
  const std::string prompt = model_.requests().at(0).json()["messages"][0]["content"];
  EXPECT_NE(prompt.find("\nSUMMARY OF THE PERIOD:\nAPPS: Code 50 min\n"), std::string::npos);

  // A summary without a usable moment is still answered, from the summary alone.
  recorder_.setActivitySummary({{"apps", {{{"name", "Code"}, {"minutes", 5}}}}});
  model_.enqueue(streamed({{"answer", "Mostly code."}, {"cites", Json::array()}}));
  const AskAnswer fromSummary = asker()->ask("what did I do yesterday");
  EXPECT_EQ(fromSummary.status, "empty");
  EXPECT_EQ(fromSummary.answer, "Mostly code.");
  const std::string second = model_.requests().at(1).json()["messages"][0]["content"];
  // The MOMENTS heading stays, with nothing under it, before the summary.
  EXPECT_NE(second.find("MOMENTS:\n\nSUMMARY OF THE PERIOD:\nAPPS: Code 5 min\n"),
            std::string::npos);

  // No summary: the recorder's health words the error.
  recorder_.queue("/activity-summary", FakeReply::error(500, "boom"));
  try {
    asker()->ask("what did I do yesterday");
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::screenpipe);
    EXPECT_EQ(e.message(), "activity summary timed out");
  }
  // Still the two earlier requests: without a summary the question ends before the model is
  // called.
  EXPECT_EQ(model_.requests().size(), 2u);
}

// With no moments the answer is a fixed sentence in the question's language. No model reply is
// queued, and none may be asked for.
TEST_F(AskerTest, NothingFound) {
  const AskAnswer english = asker()->ask("Where is the Zanzibar contract?");
  EXPECT_EQ(english.status, "empty");
  EXPECT_EQ(english.answer, "Nothing in what screenpipe captured over that period.");
  EXPECT_TRUE(english.moments.empty());
  EXPECT_EQ(english.range->size(), 2u);
  // Four characters of "ask-" and eight hex digits.
  EXPECT_EQ(english.id.size(), 12u);
  // Search syntax in a question is only ever searched for.
  index(testkit::localAt("2026-03-04", "11:00"), "Mail", "Inbox", "unrelated mail", 1001);
  EXPECT_EQ(asker()->ask(R"(Zanzibar" OR contract* NEAR(x))").status, "empty");
  const AskAnswer french = asker()->ask("o\u00f9 est le contrat Zanzibar ?");
  EXPECT_EQ(french.answer,
            "Rien trouv\u00e9 dans ce que screenpipe a captur\u00e9 sur cette p\u00e9riode.");
  EXPECT_TRUE(model_.requests().empty());
  EXPECT_FALSE(indexer_.paused());
}

TEST_F(AskerTest, RecorderFailuresEndTheQuestion) {
  recorder_.addRule([](const LoggedRequest& r) -> std::optional<FakeReply> {
    // The recorder answers, but with an error. That is a refusal, and a different failure from not
    // being reachable at all.
    if (r.path == "/search") return FakeReply::error(500, "boom");
    return std::nullopt;
  });
  try {
    asker()->ask("Zanzibar contract");
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::screenpipeRefused);
  }
  EXPECT_FALSE(indexer_.paused());

  Config down;
  // No recorder is expected to listen on this port, so connecting fails at once.
  down.screenpipe_url = "http://127.0.0.1:1";
  down.screenpipe_token = "t";
  // Built by hand because asker() always uses the working recorder's config. It shares the
  // indexer, so the pause can still be checked at the end.
  Asker unreachable(down, nullptr, answerer_, &index_, &indexer_);
  try {
    unreachable.ask("what did I do yesterday");
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(), "not running");
  }
  // The same unreachable recorder shows differently by question: a period question turns it into
  // "not running", while a search lets the transport error through.
  EXPECT_THROW(unreachable.ask("Zanzibar contract"), TransportError);
  EXPECT_FALSE(indexer_.paused());
}

TEST_F(AskerTest, ThePlannerOnlyForQuestionsWithoutTermsOrPeriod) {
  capture(testkit::localAt("2026-03-04", "12:00"), "Code", "todo.md", "budget review", 801);
  auto planner = std::make_shared<fakes::ScriptedLLM>();
  // "what's up?" holds nothing to search for, so the word "budget" that finds the row can only
  // come from this plan.
  planner->reply(R"({"lang":"en","queries":[{"q":"budget"}],"time_only":false})");
  model_.enqueue(streamed({{"answer", "The budget review."}, {"cites", {1}}}));
  const AskAnswer answer = asker(planner)->ask("what's up?");
  EXPECT_EQ(answer.moments.size(), 1u);
  ASSERT_EQ(planner->calls().size(), 1u);
  EXPECT_EQ(planner->calls()[0].system, AskPrompts::planner());
  EXPECT_EQ(planner->calls()[0].maxTokens, 300);
  EXPECT_TRUE(planner->calls()[0].prompt.starts_with("Now: Wednesday 2026-03-04 14:30 (local)."));

  // Terms or a named period: no planner call.
  model_.enqueue(streamed({{"answer", "Again."}, {"cites", {1}}}));
  // The same planner is passed again with no further reply scripted. Its count must stay at 1
  // after both of these questions.
  asker(planner)->ask("budget");
  recorder_.setActivitySummary({{"apps", {{{"name", "Code"}, {"minutes", 5}}}}});
  model_.enqueue(streamed({{"answer", "Code."}}));
  asker(planner)->ask("yesterday");
  EXPECT_EQ(planner->calls().size(), 1u);
}

TEST_F(AskerTest, ASlowPlannerFallsBackToTheHeuristics) {
  FakeMessagesAPI slow;
  // Sends the start of a plan and then hangs, so only the 0.3 limit can end the wait. The
  // answering model is a separate server and is not held up.
  slow.enqueue(FakeMessagesAPI::stalled({"{\"queries\""}));
  auto planner = std::make_shared<MessagesAPI>(
      slow.endpoint(), std::map<std::string, std::string>{{"x-api-key", "k"}}, "small", "key");
  recorder_.setActivitySummary({{"apps", {{{"name", "Code"}, {"minutes", 5}}}}});
  model_.enqueue(streamed({{"answer", "Code."}}));
  asker(planner, 0.3)->ask("what's up?");
  ASSERT_GE(log_.size(), 2u);
  EXPECT_EQ(log_[0], "ask: planner unavailable, heuristics");
  // Seventeen characters reach just to the first digit of the hours, so the exact length of the
  // period is left open.
  EXPECT_EQ(log_[1].substr(0, 17), "ask: 0 queries, 1");
}

TEST_F(AskerTest, AStopDuringTheAnswerEndsTheQuestion) {
  capture(testkit::localAt("2026-03-04", "12:00"), "Code", "todo.md", "budget review", 901);
  // The reply breaks off in the middle of a word and never ends, which keeps ask() waiting until
  // the stop arrives.
  model_.enqueue(FakeMessagesAPI::stalled({"{\"answer\":\"The bud"}));
  auto a = asker();
  std::stop_source stop;
  std::exception_ptr error;
  std::jthread question([&] {
    try {
      a->ask("budget", stop.get_token());
    } catch (...) {
      // An exception that left the thread's function would end the whole program, so it is carried
      // over to the test's thread.
      error = std::current_exception();
    }
  });
  // Waits until the partial text has been shown. Stopping sooner could end the question during the
  // search and miss the case under test.
  EXPECT_TRUE(testkit::eventually([&] {
    std::lock_guard guard(lock_);
    return !steps_.empty() && steps_.back().text == "The bud";
  })) << "the answer streams";
  stop.request_stop();
  // Joined before error is read; until then the other thread may still be writing it.
  question.join();
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), Cancelled);
  EXPECT_FALSE(indexer_.paused());
}

}  // namespace
}  // namespace tidewell
