// Questions through the engine: progress and one answer, the history, and the error
// answer of a question that cannot be answered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "ask/ask_history.h"
#include "live/engine_fixture.h"
#include "search/index_doc.h"
#include "testkit/background_process.h"
#include "testkit/lock_holder.h"
#include "testkit/move_seam.h"
#include "testkit/processes.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using fakes::FakeMessagesAPI;
using testkit::EngineFixture;

// A count that threads raise and others wait to reach (the test kit's patience is only a
// safety net).
class Tally {
 public:
  int raise() {
    int now = 0;
    {
      std::lock_guard guard(lock_);
      now = ++count_;
    }
    changed_.notify_all();
    return now;
  }
  bool reach(int n) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, testkit::patience, [&] { return count_ >= n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

class EngineAsk : public EngineFixture {
 protected:
  // Once the engine has closed, every answer it gave has come: one per question.
  void TearDown() override {
    engine.reset();
    main.run();
    EXPECT_EQ(answers.size(), asked);
  }

  // Every question about the invoice from Acme is answered "In Mail.".
  void answerInvoices() {
    index.add({IndexDoc{"screen", now - 3h, "Mail", "Invoice from Acme", "",
                        "Invoice 2041 from Acme, due Friday", 501, "", ""}});
    model.respond([](const FakeMessagesAPI::Request&) {
      return FakeMessagesAPI::stream({Json{{"answer", "In Mail."}, {"cites", {1}}}.dump()});
    });
  }
  static std::string invoiceQuestion(int n) {
    return "Where is the invoice Q" + std::to_string(100 + n) + "X from Acme?";
  }
  // Asks questions 0 to n-1 with the gate closed: three are answered at once (held at the
  // gate) and the others wait for one of them to end. Their answers land in `got`.
  void askHeld(int n, std::vector<Json>& got) {
    gate.close();
    for (int i = 0; i < n; ++i) {
      engine->ask(
          invoiceQuestion(i), [](const std::string&) {},
          [&got](const std::string& json) { got.push_back(Json::parse(json)); });
    }
  }
  // The engine's setup, each question raising `began` as it begins (its configuration
  // read) on a thread that answersQuestions() knows from then on.
  LiveEngine::Setup counting() {
    LiveEngine::Setup s = setup();
    s.loadConfig = [this, read = s.loadConfig] {
      {
        std::lock_guard guard(askersLock);
        askers.insert(std::this_thread::get_id());
      }
      began.raise();
      return read();
    };
    return s;
  }
  bool answersQuestions() {
    std::lock_guard guard(askersLock);
    return askers.count(std::this_thread::get_id()) > 0;
  }
  // The questions of the history, newest first.
  static std::vector<std::string> questionsKept() {
    std::vector<std::string> out;
    for (const AskAnswer& answer : AskHistory::load()) out.push_back(answer.question);
    return out;
  }

  Tally began;
  std::mutex askersLock;
  std::set<std::thread::id> askers;
};

TEST_F(EngineAsk, AnAnsweredQuestionComesWithItsStepsAndJoinsTheHistory) {
  index.add({IndexDoc{"screen", now - 3h, "Mail", "Invoice from Acme", "",
                      "Invoice 2041 from Acme, due Friday", 501, "", ""}});
  model.enqueue(FakeMessagesAPI::stream({Json{{"answer", "In Mail."}, {"cites", {1}}}.dump()}));
  start();
  EXPECT_EQ(history(), "[]");
  const Json answer = ask("Where did I see the invoice from Acme?");
  EXPECT_EQ(answer.at("status"), "ok");
  EXPECT_EQ(answer.at("answer"), "In Mail.");
  EXPECT_FALSE(steps.empty());
  const Json kept = Json::parse(history());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["question"], "Where did I see the invoice from Acme?");
  EXPECT_EQ(clearHistory(), std::nullopt);
  EXPECT_EQ(history(), "[]");
  EXPECT_FALSE(indexer->paused());
}

// A history that cannot be written is not answered as cleared: the caller hears why (the
// file and its reason) and every question stays.
TEST_F(EngineAsk, AHistoryThatCannotBeClearedSaysWhyAndKeepsItsQuestions) {
  AskHistory::append({"ask-1", "Who is Ana?", "A designer.", "en", {}, {}, "t", "ok"});
  start();
  std::optional<std::string> why;
  {
    testkit::FileSizeLimit full(1);  // a full disk
    why = clearHistory();
  }
  ASSERT_TRUE(why);
  EXPECT_NE(why->find(AskHistory::path().string()), std::string::npos) << *why;
  EXPECT_TRUE(logged("Tidewell engine: history not cleared: " + *why));
  const Json kept = Json::parse(history());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["question"], "Who is Ana?");
  EXPECT_EQ(clearHistory(), std::nullopt);
  EXPECT_EQ(history(), "[]");
}

// "Clear history" and the history's list come on the main thread, which never reads the
// history nor waits for another writer of it: both are answered through the main queue.
// With the history's lock held by another program, the history is cleared all the same,
// once its turn was waited for as long as a save waits, and the log says so.
TEST_F(EngineAsk, TheHistoryIsReadAndClearedOffTheMainThread) {
  AskHistory::append({"ask-1", "Who is Ana?", "A designer.", "en", {}, {}, "t", "ok"});
  start();
  const testkit::LockHolder other(AskHistory::path().parent_path() / ".ask-history.json.lock",
                                  testkit::LockHolder::Kind::openFileDescription);
  ASSERT_TRUE(other.holds());
  std::optional<std::string> list;
  std::optional<std::optional<std::string>> cleared;
  engine->askHistory([&](const std::string& l) { list = l; });
  engine->clearAskHistory([&](const std::optional<std::string>& why) { cleared = why; });
  EXPECT_FALSE(list || cleared) << "answered on the calling thread";
  EXPECT_TRUE(main.runUntil([&] { return list && cleared; }));
  EXPECT_EQ(cleared.value_or("no answer"), std::nullopt);
  EXPECT_EQ(history(), "[]");
  EXPECT_TRUE(logged("Tidewell engine: history: " + AskHistory::path().string() +
                     " is being saved by another writer: this save waited 1000 ms for its "
                     "turn and goes on without it"));
}

// The list asked right before "Clear history" is answered before the clear, however long
// each takes. The list is held once it has read the history, until a question let through
// after the clear was asked has ended; had that question saved its answer on its own
// thread, the save would have been held there until the clear had answered (with the locks
// refused, each save says so in the log, on the thread that saves).
TEST_F(EngineAsk, AListAskedRightBeforeAClearIsAnsweredFirst) {
  answerInvoices();
  const AskAnswer ana{"ask-1", "Who is Ana?", "A designer.", "en", {}, {}, "t", "ok"};
  testkit::writeFile(AskHistory::path(), Json::array({"damaged", ana.toJson()}).dump());
  const testkit::NoLocks noLocks;
  Tally listRead, cleared;
  LiveEngine::Setup s = counting();
  s.log = [&, keep = s.log](const std::string& line) {
    keep(line);
    if (!line.starts_with("Tidewell engine: history")) return;
    if (answersQuestions()) {
      EXPECT_TRUE(cleared.reach(1));
    } else if (line.starts_with("Tidewell engine: history entry 0 skipped") &&
               listRead.raise() == 1) {
      EXPECT_TRUE(began.reach(4));  // the list's read, held until the fourth question begins
    }
  };
  engine = std::make_unique<LiveEngine>(main, std::move(s));
  std::vector<Json> got;
  askHeld(4, got);
  ASSERT_TRUE(gate.holding(3));
  std::vector<std::string> said;
  Json listed;
  engine->askHistory([&](const std::string& list) {
    said.push_back("list");
    listed = Json::parse(list);
  });
  ASSERT_TRUE(listRead.reach(1));
  engine->clearAskHistory([&](const std::optional<std::string>& why) {
    said.push_back(why.value_or("cleared"));
    cleared.raise();
  });
  gate.letOne();  // its end lets the fourth question begin
  const bool bothSaid = main.runUntil([&] { return said.size() == 2; });
  gate.open();
  ASSERT_TRUE(bothSaid);
  ASSERT_TRUE(main.runUntil([&] { return got.size() == 4; }));
  EXPECT_EQ(said, (std::vector<std::string>{"list", "cleared"}));
  EXPECT_EQ(listed, Json::array({ana.toJson()}));
  EXPECT_EQ(questionsKept().size(), 4u) << "the answers came after the clear";
}

// Where the file system refuses the locks and the rename flags (NFS without its lock
// daemon), a save looks at the file only right before a plain rename, which replaces a save
// that came in that moment. Right before the first answer's rename, another question is let
// through and has ended (the waiting one began in its place): every answer is kept all the
// same, an engine saving its answers one at a time.
TEST_F(EngineAsk, AnswersSavedAtOnceWithoutLocksAreAllKept) {
  answerInvoices();
  AskHistory::append({"ask-1", "Who is Ana?", "A designer.", "en", {}, {}, "t", "ok"});
  const testkit::NoLocks noLocks;
  const testkit::NoRenameFlags noFlags;
  engine = std::make_unique<LiveEngine>(main, counting());
  std::vector<Json> got;
  askHeld(4, got);
  ASSERT_TRUE(gate.holding(3));
  // The first save tries to swap its file in (refused), looks, then renames.
  std::atomic<bool> cameBetween = false;
  std::optional<testkit::BeforeMove> rename;
  const testkit::BeforeMove swap(AskHistory::path(), [&] {
    rename.emplace(AskHistory::path(), [&] {
      gate.letOne();
      cameBetween = began.reach(4);
    });
  });
  gate.letOne();
  const bool between = main.runUntil([&] { return cameBetween.load(); });
  gate.open();
  ASSERT_TRUE(between);
  ASSERT_TRUE(main.runUntil([&] { return got.size() == 4; }));
  std::vector<std::string> expected{"Who is Ana?"};
  for (const Json& answer : got) {
    EXPECT_EQ(answer.at("status"), "ok");
    expected.push_back(answer.at("question"));
  }
  std::vector<std::string> kept = questionsKept();
  std::sort(kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
}

// Answers and a clear asked in the last moment before Quit still take effect as the engine
// ends, and the answers are given. The first answer's save waits for the history's lock,
// held by another program, while a clear and a second answer queue behind it; the lock goes
// once the engine's end has dropped the waiting clear (the history's queue closed) or waits,
// asleep, for the queue.
TEST_F(EngineAsk, AnswersAndAClearQueuedAsTheEngineEndsStillTakeEffect) {
  answerInvoices();
  AskHistory::append({"ask-1", "Who is Ana?", "A designer.", "en", {}, {}, "t", "ok"});
  // The threads of the questions answered: once answered, a question queues its save
  // without looking at its stop token again.
  std::mutex answeredLock;
  std::vector<int> answeredOn;
  Tally answered;
  LiveEngine::Setup s = setup();
  s.log = [&, keep = s.log](const std::string& line) {
    keep(line);
    if (line.find(" cited, ") == std::string::npos) return;
    {
      std::lock_guard guard(answeredLock);
      answeredOn.push_back(gettid());
    }
    answered.raise();
  };
  engine = std::make_unique<LiveEngine>(main, std::move(s));
  testkit::LockWaits waits;
  std::optional<testkit::LockHolder> other;
  other.emplace(AskHistory::path().parent_path() / ".ask-history.json.lock",
                testkit::LockHolder::Kind::openFileDescription);
  ASSERT_TRUE(other->holds());
  std::vector<Json> got;
  const auto askInvoice = [&](int n) {
    engine->ask(
        invoiceQuestion(n), [](const std::string&) {},
        [&got](const std::string& json) { got.push_back(Json::parse(json)); });
  };
  askInvoice(0);
  ASSERT_TRUE(waits.await([] { return false; }));  // its save waits for the lock
  std::atomic<bool> dropped = false;               // the clear's job went unrun
  engine->clearAskHistory([job = std::shared_ptr<void>(nullptr, [&](void*) { dropped = true; })](
                              const std::optional<std::string>&) {});
  askInvoice(1);
  ASSERT_TRUE(answered.reach(2));
  // Their threads have ended: the engine's end waits for no question before its queues.
  ASSERT_TRUE(testkit::eventually([&] {
    std::lock_guard guard(answeredLock);
    return std::none_of(answeredOn.begin(), answeredOn.end(), testkit::alive);
  }));
  std::atomic<pid_t> ending = 0;
  std::jthread end([&] {
    ending = gettid();
    engine.reset();
  });
  EXPECT_TRUE(
      testkit::eventually([&] { return dropped || (ending != 0 && testkit::asleep(ending)); }));
  other.reset();
  end.join();
  main.run();
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(questionsKept(), std::vector<std::string>{invoiceQuestion(1)});
}

TEST_F(EngineAsk, AFailedQuestionGetsTheErrorAnswerInItsLanguage) {
  noBackend();
  start();
  struct Case {
    std::string question;
    std::string lang;
    std::string error;
  };
  for (const Case& c : {Case{"What did I do about the budget?", "en",
                             "Connect Claude in Settings to ask questions."},
                        Case{"Qu'est-ce que j'ai promis à Léa ?", "fr",
                             "Connecte Claude dans les réglages pour poser des questions."}}) {
    const Json answer = ask(c.question);
    EXPECT_EQ(answer.at("id"), "ask-error");
    EXPECT_EQ(answer.at("status"), "error");
    EXPECT_EQ(answer.at("answer"), "");
    EXPECT_EQ(answer.at("lang").get<std::string>(), c.lang);
    EXPECT_EQ(answer.at("error").get<std::string>(), c.error);
    EXPECT_TRUE(answer.at("moments").empty());
    EXPECT_FALSE(answer.contains("range"));
  }
  EXPECT_TRUE(logged("Tidewell engine: ask failed (apikey)"));
  EXPECT_EQ(history(), "[]") << "error answers are not kept";
}

// A settings file that cannot be read holds the user's route: the question is not sent
// on defaults in its place, and its answer names the file and why.
TEST_F(EngineAsk, AnUnreadableSettingsFileIsTheAnswerAndNothingIsSent) {
  start();
  testkit::writeFile(support / "config.json", R"({"anthropic_api_key": "sk-ant-test",})");
  const size_t sent = model.requests().size();
  const Json answer = ask("What did I do about the budget?");
  EXPECT_EQ(answer.at("status"), "error");
  EXPECT_EQ(answer.at("error").get<std::string>(), Config::unreadableMessage("not JSON"));
  EXPECT_EQ(model.requests().size(), sent);
  EXPECT_TRUE(logged("Tidewell engine: ask failed (settings)"));
}

TEST_F(EngineAsk, AFloodOfQuestionsGetsOneAnswerEachWithOnlyAFewAnswered) {
  answerInvoices();
  start();
  gate.close();  // the questions that run wait at their configuration read
  constexpr int kFlood = 40;
  const auto question = [](int n) {
    return n == kFlood - 1 ? "Où est la facture Q" + std::to_string(100 + n) + "X d'Acme ?"
                           : invoiceQuestion(n);
  };
  std::vector<std::vector<Json>> answers(kFlood);
  for (int n = 0; n < kFlood; ++n) {
    engine->ask(
        question(n), [](const std::string&) {},
        [&answers, n](const std::string& json) { answers[n].push_back(Json::parse(json)); });
  }
  // Three run and four wait; every other question is turned away at once.
  const auto answered = [&](int from, int to) {
    return std::all_of(answers.begin() + from, answers.begin() + to,
                       [](const auto& a) { return !a.empty(); });
  };
  const bool turnedAway = main.runUntil([&] { return answered(7, kFlood); });
  const bool threeHeld = gate.holding(3);
  // The taken questions go through one at a time: a waiting one takes the place of
  // each that ends, so never more than three are under way.
  bool oneByOne = threeHeld;
  for (int n = 1; n <= 7 && oneByOne; ++n) {
    gate.letOne();
    oneByOne = main.runUntil([&] {
      return std::count_if(answers.begin(), answers.begin() + 7,
                           [](const auto& a) { return !a.empty(); }) >= n;
    });
  }
  gate.open();
  ASSERT_TRUE(turnedAway);
  EXPECT_TRUE(threeHeld);
  EXPECT_TRUE(oneByOne);
  EXPECT_EQ(gate.most(), 3);
  ASSERT_TRUE(main.runUntil([&] { return answered(0, 7); }));
  engine.reset();  // every thread joined
  main.run();
  for (int n = 0; n < kFlood; ++n) {
    SCOPED_TRACE(question(n));
    ASSERT_EQ(answers[n].size(), 1u);
    const Json& answer = answers[n][0];
    if (n < 7) {
      EXPECT_EQ(answer.at("status"), "ok");
      continue;
    }
    EXPECT_EQ(answer.at("id"), "ask-error");
    EXPECT_EQ(answer.at("error"), n == kFlood - 1
                                      ? "Trop de questions à la fois, réessaie dans un instant."
                                      : "Too many questions at once, try again in a moment.");
  }
  // Only the questions taken reached the model.
  std::set<int> asked;
  for (const auto& request : model.requests()) {
    for (int n = 0; n < kFlood; ++n) {
      if (request.body.find(question(n).substr(question(n).find('Q'), 5)) != std::string::npos)
        asked.insert(n);
    }
  }
  EXPECT_EQ(asked, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(logged("Tidewell engine: ask turned away: too many questions at once"));
}

}  // namespace
}  // namespace tidewell
