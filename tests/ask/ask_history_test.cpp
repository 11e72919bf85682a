#include "ask/ask_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "common/bounds.h"
#include "common/files.h"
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

// A history that would pass the bound its reader reads it with (answers of megabytes)
// keeps the newest answers that fit, the oldest left out and logged: the new answer is
// saved, and the file stays one the history reads.
TEST_F(AskHistoryTest, AHistoryPastItsBoundKeepsTheNewestThatFit) {
  const std::string long_(Bound::kAskHistoryBytes / 3, 'x');
  for (int i = 0; i < 4; ++i)
    AskHistory::append(answer("question " + std::to_string(i), long_), log);
  const auto list = AskHistory::load(log);
  EXPECT_EQ(questions(list), (std::vector<std::string>{"question 3", "question 2"}));
  EXPECT_LE(std::filesystem::file_size(AskHistory::path()), Bound::kAskHistoryBytes);
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "history: the oldest answer left out, to keep it within 16777216 bytes",
                      "history: the oldest answer left out, to keep it within 16777216 bytes"}));

  // A write that fails leaves nothing out: the log says why it was not saved, and only that.
  log_.clear();
  {
    testkit::FileSizeLimit full(1);
    AskHistory::append(answer("question 4", long_), log);
  }
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].rfind("history not saved: ", 0), 0u) << log_[0];
  EXPECT_EQ(questions(AskHistory::load(log)),
            (std::vector<std::string>{"question 3", "question 2"}));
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

// A clear that cannot be written is never taken as done: the caller hears why, and every
// question stays until a clear lands.
TEST_F(AskHistoryTest, AClearThatCannotBeWrittenThrowsAndKeepsEveryQuestion) {
  AskHistory::append(answer("first"), log);
  AskHistory::append(answer("second"), log);
  {
    testkit::FileSizeLimit full(1);
    EXPECT_THROW(AskHistory::clear(log), FileError);
  }
  EXPECT_EQ(questions(AskHistory::load(log)), (std::vector<std::string>{"second", "first"}));
  AskHistory::clear(log);
  EXPECT_TRUE(AskHistory::load(log).empty());
}

// Each damaged file is kept under a name of its own: a second damage does not replace
// the copy of the first, and the log names the copy made.
TEST_F(AskHistoryTest, ADamagedFileIsKeptAsideBesideEarlierCopies) {
  const std::vector<std::string> damaged = {"{\"not\": \"a list\"}", "[{\"id\": tru"};
  const std::vector<std::string> kept = {"ask-history.json.bad", "ask-history.json.bad.1"};
  for (size_t i = 0; i < damaged.size(); ++i) {
    testkit::writeFile(AskHistory::path(), damaged[i]);
    EXPECT_TRUE(AskHistory::load(log).empty());
    log_.clear();
    AskHistory::append(answer("new"), log);
    EXPECT_EQ(log_, std::vector<std::string>{"damaged history kept as " + kept[i]});
    EXPECT_EQ(questions(AskHistory::load(log)), std::vector<std::string>{"new"});
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    EXPECT_EQ(testkit::readFile(support_ / kept[i]), damaged[i]);
    EXPECT_EQ(modeOf(support_ / kept[i]), 0600u);
  }
}

// Another writer (a second copy of Tidewell) saving the history between this one's read
// and write: the change is made again on what it saved, so neither answer is lost; a
// damaged file of theirs is kept aside, not replaced.
TEST_F(AskHistoryTest, AChangeLandsOnlyOnTheFileItRead) {
  struct Case {
    std::string theirs;
    std::vector<std::string> after;
    bool keptAside;
  } cases[] = {
      {Json::array({answer("theirs").toJson(), answer("first").toJson()}).dump(),
       {"mine", "theirs", "first"},
       false},
      {"[{\"id\": tru", {"mine"}, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(support_ / "ask-history.json.bad");
    AskHistory::clear(log);
    AskHistory::append(answer("first"), log);
    int reads = 0;
    AskHistory::edit(
        [&](std::vector<AskAnswer>& list) {
          if (++reads == 1) testkit::writeFile(AskHistory::path(), c.theirs);
          list.insert(list.begin(), answer("mine"));
        },
        log);
    EXPECT_EQ(questions(AskHistory::load(log)), c.after) << c.theirs;
    EXPECT_EQ(reads, 2) << c.theirs;
    if (c.keptAside) {
      EXPECT_EQ(testkit::readFile(support_ / "ask-history.json.bad"), c.theirs);
    }
  }
}

}  // namespace
}  // namespace tidewell
