// The command bar's search: only the newest search answers, and the pictures of its
// first hits are fetched afterwards when they may be shown.
#include <gtest/gtest.h>

#include <algorithm>

#include "detector/withheld.h"
#include "live/engine_fixture.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testkit::EngineFixture;

class EngineSearch : public EngineFixture {
 protected:
  LiveEngine::Reply reply() {
    return [this](const std::string& json) { answers.push_back(Json::parse(json)); };
  }
  // A screen capture in the index and on the recorder, as frame `frame`.
  void captured(int64_t frame, const std::string& text) {
    captured(frame, text, "Inbox", now - 1h);
  }
  void captured(int64_t frame, const std::string& text, const std::string& window, Date at) {
    index.add({IndexDoc{"screen", at, "Mail", window, "", text, frame, "", ""}});
    recorder.add(fakes::OcrItem{at, "Mail", window, text, frame}.item());
    recorder.setFrame(frame, fakes::FakeRecorder::jpeg());
  }
  // Starts the engine and lets its start-up chores read the clock first; whether they
  // did.
  bool startQuietly() {
    start();
    return main.runUntil([&] { return clockReads >= 2; });
  }
};

TEST_F(EngineSearch, ASearchMadeStaleBeforeItsTurnNeverAnswers) {
  ASSERT_TRUE(startQuietly());
  clockGate.close();
  holdClock = true;
  engine->search("alpha", std::nullopt, reply());
  ASSERT_TRUE(clockGate.holding(1));  // the first search is under way
  engine->search("beta", std::nullopt, reply());
  engine->search("gamma", std::nullopt, reply());
  holdClock = false;
  clockGate.open();
  // Searches run in their order: "beta" would have answered before "gamma".
  ASSERT_TRUE(main.runUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0]["q"], "alpha");
  EXPECT_EQ(answers[1]["q"], "gamma");
}

TEST_F(EngineSearch, TheMissingPictureOfACleanFrameIsFetchedAndTheSearchAnswersAgain) {
  captured(501, "quarterly pricing review with Anna");
  ASSERT_TRUE(startQuietly());
  engine->search("pricing", std::nullopt, reply());
  ASSERT_TRUE(main.runUntil([&] { return answers.size() == 2; }));
  ASSERT_FALSE(answers[0]["moments"].empty());
  EXPECT_FALSE(answers[0]["moments"][0].contains("thumb"));
  EXPECT_EQ(answers[1]["moments"][0]["thumb"], "frames/501.jpg");
  EXPECT_EQ(recorder.requests("/frames/501").size(), 1u);
  // Closing the engine waits for its work, and a fetch of pictures starts with a
  // pause: the second answer started none.
  engine.reset();
  main.run();
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(sleptFor(), 350ms) << "the hit has its picture now";
}

TEST_F(EngineSearch, AWithheldFrameIsNeverFetched) {
  // The clean frame's picture is fetched by the same pass, which answers again once
  // it has looked at both.
  captured(502, "quarterly pricing review with Anna");
  captured(503, "pricing sheet for the board", "Drafts", now - 2h);
  testkit::writeFile(Withheld::path(), Withheld::Record{{502}, {}}.toJson().dump());
  ASSERT_TRUE(startQuietly());
  engine->search("pricing", std::nullopt, reply());
  ASSERT_TRUE(main.runUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(recorder.requests("/frames/503").size(), 1u);
  EXPECT_TRUE(recorder.requests("/frames/502").empty());
}

// A settings file that cannot be read: the search answers from the index, but no
// picture is asked of the recorder on defaults; the log says why once.
TEST_F(EngineSearch, AnUnreadableSettingsFileFetchesNoPicture) {
  captured(504, "quarterly pricing review with Anna");
  startQuietly();
  testkit::writeFile(support / "config.json", "{");
  const std::string waits =
      "Tidewell engine: pictures of the search wait: " + Config::unreadableMessage("not JSON");
  engine->search("pricing", std::nullopt, reply());
  ASSERT_TRUE(main.runUntil([&] { return logged(waits); }));
  engine->search("pricing", std::nullopt, reply());
  ASSERT_TRUE(main.runUntil([&] { return answers.size() == 2; }));
  engine.reset();
  main.run();
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1]["moments"].empty());
  EXPECT_TRUE(recorder.requests("/frames/504").empty());
  const auto lines = log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), waits), 1);
}

// The withheld frames an engine answers from are read by that engine: none of an
// earlier engine's answers (nor its reading thread) outlives it.
TEST_F(EngineSearch, ANewEngineHidesAFrameWithheldSinceTheLastOneStopped) {
  captured(502, "quarterly pricing review with Anna");
  startQuietly();
  engine->search("pricing", std::nullopt, reply());
  ASSERT_TRUE(main.runUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[1]["moments"][0]["frame_id"], 502);
  engine.reset();
  testkit::writeFile(Withheld::path(), Withheld::Record{{502}, {}}.toJson().dump());
  start();
  engine->search("pricing", std::nullopt, reply());
  ASSERT_TRUE(main.runUntil([&] { return answers.size() == 3; }));
  ASSERT_FALSE(answers[2]["moments"].empty());
  EXPECT_FALSE(answers[2]["moments"][0].contains("frame_id"));
  EXPECT_FALSE(answers[2]["moments"][0].contains("thumb"));
}

}  // namespace
}  // namespace tidewell
