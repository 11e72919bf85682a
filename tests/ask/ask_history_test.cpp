#include "ask/ask_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "testkit/temp_support.h"

namespace tidewell {
namespace {

AskAnswer answer(const std::string& question, const std::string& text = "a") {
  return {"ask-" + std::to_string(question.size()), question, text, "en", {}, {}, "t", "ok"};
}

std::vector<std::string> questions(const std::vector<AskAnswer>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.question);
  return out;
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class AskHistoryTest : public ::testing::Test {
 protected:
  std::vector<std::string> log_;
  AskHistory::LogFn log = [this](const std::string& line) { log_.push_back(line); };
  testkit::TempSupport support_;
};

TEST_F(AskHistoryTest, KeepsTheNewestFortyOnePerQuestion) {
  EXPECT_TRUE(AskHistory::load(log).empty());
  for (int i = 0; i < 41; ++i) AskHistory::append(answer("question " + std::to_string(i)), log);
  auto list = AskHistory::load(log);
  ASSERT_EQ(list.size(), 40u);
  EXPECT_EQ(list.front().question, "question 40");
  EXPECT_EQ(list.back().question, "question 1");

  AskHistory::append(answer("QUESTION 7", "again"), log);
  AskHistory::append(answer("question 8 "), log);      // a trailing space makes it another
  AskHistory::append(answer("qu\u00e9stion 9"), log);  // and so does an accent
  list = AskHistory::load(log);
  EXPECT_EQ(list.size(), 40u);
  const auto names = questions(list);
  EXPECT_EQ(names[2], "QUESTION 7");
  EXPECT_EQ(list[2].answer, "again");
  EXPECT_EQ(std::count(names.begin(), names.end(), "question 7"), 0);
  EXPECT_EQ(modeOf(AskHistory::path()), 0600u);
  EXPECT_TRUE(log_.empty());

  AskHistory::clear(log);
  EXPECT_EQ(testkit::readFile(AskHistory::path()), "[]");
  EXPECT_EQ(modeOf(AskHistory::path()), 0600u);
}

TEST_F(AskHistoryTest, ConcurrentAppendsLoseNothing) {
  std::vector<std::jthread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([t, this] {
      for (int i = 0; i < 15; ++i) {
        AskHistory::append(answer("thread " + std::to_string(t) + " q" + std::to_string(i)), log);
      }
    });
  }
  threads.clear();
  EXPECT_EQ(AskHistory::load(log).size(), 30u);
}

TEST_F(AskHistoryTest, ABadEntryIsSkippedNotTheList) {
  Json list = Json::array({answer("good").toJson(), answer("bad").toJson()});
  list[1].erase("status");
  testkit::writeFile(AskHistory::path(), list.dump());
  EXPECT_EQ(questions(AskHistory::load(log)), std::vector<std::string>{"good"});
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("entry 1"), std::string::npos);

  AskHistory::append(answer("new"), log);
  EXPECT_EQ(questions(AskHistory::load(log)), (std::vector<std::string>{"new", "good"}));
}

TEST_F(AskHistoryTest, ADamagedFileIsKeptAside) {
  for (const std::string damaged : {"{\"not\": \"a list\"}", "[{\"id\": tru"}) {
    testkit::writeFile(AskHistory::path(), damaged);
    EXPECT_TRUE(AskHistory::load(log).empty());
    AskHistory::append(answer("new"), log);
    const auto bad = support_ / "ask-history.json.bad";
    EXPECT_EQ(testkit::readFile(bad), damaged);
    EXPECT_EQ(modeOf(bad), 0600u);
    EXPECT_EQ(questions(AskHistory::load(log)), std::vector<std::string>{"new"});
  }
}

}  // namespace
}  // namespace tidewell
