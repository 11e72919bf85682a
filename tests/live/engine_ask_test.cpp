// Questions through the engine: progress and one answer, the history, and the error
// answer of a question that cannot be answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ask/ask_history.h"
#include "live/engine_fixture.h"
#include "search/index_doc.h"
#include "testkit/lock_holder.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using fakes::FakeMessagesAPI;
using testkit::EngineFixture;

class EngineAsk : public EngineFixture {
 protected:
  // Once the engine has closed, every answer it gave has come: one per question.
  void TearDown() override {
    engine.reset();
    main.run();
    EXPECT_EQ(answers.size(), asked);
  }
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
  index.add({IndexDoc{"screen", now - 3h, "Mail", "Invoice from Acme", "",
                      "Invoice 2041 from Acme, due Friday", 501, "", ""}});
  model.respond([](const FakeMessagesAPI::Request&) {
    return FakeMessagesAPI::stream({Json{{"answer", "In Mail."}, {"cites", {1}}}.dump()});
  });
  start();
  gate.close();  // the questions that run wait at their configuration read
  constexpr int kFlood = 40;
  const auto question = [](int n) {
    const std::string tag = "Q" + std::to_string(100 + n) + "X";
    return n == kFlood - 1 ? "Où est la facture " + tag + " d'Acme ?"
                           : "Where is the invoice " + tag + " from Acme?";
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
