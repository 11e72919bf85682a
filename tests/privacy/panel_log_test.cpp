#include "privacy/panel_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "common/bounds.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace PanelLog {
void PrintTo(const Period& p, std::ostream* os) {
  *os << "(" << Clock::isoFrac(p.start) << ", " << Clock::isoFrac(p.end) << ")";
}
}  // namespace PanelLog
namespace {

using std::chrono::seconds;
using testkit::readFile;
using testkit::TempSupport;
using testkit::writeFile;

const Date kLogT0 = *Clock::parse("2026-03-04T08:05:00Z");
Date at(int s) { return kLogT0 + seconds(s); }
PanelLog::Period period(int from, int to) { return {at(from), at(to)}; }

std::string line(Date when, const std::string& panel, const std::string& event) {
  return Clock::isoFrac(when) + "\t" + panel + "\t" + event + "\n";
}

class PanelLogTest : public ::testing::Test {
 protected:
  std::filesystem::path log() const { return support / "panels.log"; }
  void seed(const std::string& text) const { writeFile(log(), text); }
  TempSupport support;
};

TEST_F(PanelLogTest, NoFileReadsAsNothingAndTheFirstLineCreatesIt) {
  EXPECT_EQ(PanelLog::start(), std::nullopt);
  EXPECT_TRUE(PanelLog::periods(at(0)).empty());
  PanelLog::closeDangling(at(0));
  EXPECT_FALSE(std::filesystem::exists(log()));

  PanelLog::shown("pull", at(0));
  EXPECT_EQ(readFile(log()), "2026-03-04T08:05:00.000Z\tpull\tshown\n");
  struct stat st {};
  ASSERT_EQ(::stat(log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(PanelLog::start(), at(0));
  PanelLog::hidden("pull", at(5));
  EXPECT_EQ(readFile(log()), line(at(0), "pull", "shown") + line(at(5), "pull", "hidden"));
  EXPECT_EQ(PanelLog::periods(at(10)), (std::vector{period(-1, 7)}));
}

TEST_F(PanelLogTest, UnclosedPanelIsCappedUntilClosedAtStart) {
  PanelLog::shown("cmd", at(0));
  EXPECT_EQ(PanelLog::periods(at(100)), (std::vector{period(-1, 102)}));
  EXPECT_EQ(PanelLog::periods(at(5000)), (std::vector{period(-1, 602)}));

  PanelLog::closeDangling(at(5000));
  EXPECT_EQ(readFile(log()), line(at(0), "cmd", "shown") + line(at(60), "cmd", "hidden"));
  EXPECT_EQ(PanelLog::periods(at(9000)), (std::vector{period(-1, 62)}));
  PanelLog::closeDangling(at(9000));  // nothing left open
  EXPECT_EQ(PanelLog::periods(at(9000)), (std::vector{period(-1, 62)}));
}

TEST_F(PanelLogTest, ClosingDanglingPanelsFollowsFileOrderAndNow) {
  seed(line(at(0), "pull", "shown") + line(at(10), "cmd", "shown") + line(at(5), "pull", "hidden") +
       line(at(20), "cmd", "shown"));
  PanelLog::closeDangling(at(30));
  EXPECT_EQ(readFile(log()), line(at(0), "pull", "shown") + line(at(10), "cmd", "shown") +
                                 line(at(5), "pull", "hidden") + line(at(20), "cmd", "shown") +
                                 line(at(30), "cmd", "hidden"));
}

TEST_F(PanelLogTest, PeriodsFromEventsOutOfOrder) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<PanelLog::Period> expected;
  };
  const Case cases[] = {
      {"two shown without hidden",
       line(at(0), "pull", "shown") + line(at(1000), "pull", "shown"),
       {period(-1, 602), period(999, 1602)}},
      {"second shown before the cap",
       line(at(0), "pull", "shown") + line(at(300), "pull", "shown") + line(at(400), "pull", "x"),
       {period(-1, 402)}},
      {"hidden without shown is ignored", line(at(0), "cmd", "hidden"), {}},
      {"shown and hidden at one instant",
       line(at(50), "cmd", "hidden") + line(at(50), "cmd", "shown"),
       {period(49, 52)}},
      {"overlapping panels merge",
       line(at(0), "a", "shown") + line(at(5), "b", "shown") + line(at(10), "a", "hidden") +
           line(at(20), "b", "hidden"),
       {period(-1, 22)}},
      {"three seconds apart merge",
       line(at(0), "a", "shown") + line(at(10), "a", "hidden") + line(at(13), "a", "shown") +
           line(at(20), "a", "hidden"),
       {period(-1, 22)}},
      {"four seconds apart stay apart",
       line(at(0), "a", "shown") + line(at(10), "a", "hidden") + line(at(14), "a", "shown") +
           line(at(20), "a", "hidden"),
       {period(-1, 12), period(13, 22)}},
      {"panel names are case-sensitive",
       line(at(0), "cmd", "shown") + line(at(10), "CMD", "hidden") + line(at(20), "cmd", "hidden"),
       {period(-1, 22)}},
      {"malformed lines are skipped",
       line(at(0), "a", "shown") + Clock::isoFrac(at(5)) + "\ta\thidden\textra\n" +
           Clock::isoFrac(at(6)) + "\t\ta\thidden\n" + "yesterday\ta\thidden\n" +
           "2026-03-04T08:05:08Z\ta\thidden\n",
       {period(-1, 10)}},
  };
  for (const auto& c : cases) {
    seed(c.file);
    EXPECT_EQ(PanelLog::periods(at(100'000)), c.expected) << c.name;
  }
}

TEST_F(PanelLogTest, CoversIncludesBothEnds) {
  const std::vector periods = {period(0, 10), period(20, 30)};
  const std::pair<int, bool> cases[] = {{-1, false}, {0, true},  {5, true},  {10, true},
                                        {11, false}, {20, true}, {30, true}, {31, false}};
  for (auto [s, inside] : cases) EXPECT_EQ(PanelLog::covers(periods, at(s)), inside) << s;
  EXPECT_FALSE(PanelLog::covers({}, at(0)));
}

// The log is exact from the first line its readers read: a line they skip does not count.
TEST_F(PanelLogTest, StartIsTheTimeOfTheFirstLineRead) {
  const std::pair<std::string, std::optional<Date>> cases[] = {
      // 25 bytes of time and tab, 14 letters, then a two-byte letter across byte 40.
      {Clock::isoFrac(at(0)) + "\tabcdefghijklmn\xC3\xA9\tshown\n", at(0)},
      {"2026-03-04T08:05:00Z\tpull\tshown\n", at(0)},
      {"\n", std::nullopt},
      {"yesterday\tpull\tshown\n" + Clock::isoFrac(at(5)) + "\tonly\n" + line(at(9), "a", "x"),
       at(9)},
      {line(at(0), "pull", "shown") + "\xff\n", std::nullopt},  // not UTF-8: nothing is read
  };
  for (const auto& [text, expected] : cases) {
    seed(text);
    EXPECT_EQ(PanelLog::start(), expected) << text;
  }
}

// A log between what its readers read and its size bound: the lines before its newest MiB
// are read by none, so the log is exact only from the first line read on, where the first
// period read begins (a panel shown then, or at the next line when it was hidden then).
TEST_F(PanelLogTest, StartIsWhereTheReadersBeginInALogPastWhatTheyRead) {
  std::string text;
  for (int i = 0; text.size() < Bound::kPanelLogTailBytes * 3 / 2; ++i)
    text += line(at(60 * i), "pull", "shown") + line(at(60 * i + 10), "pull", "hidden");
  ASSERT_LT(text.size(), Bound::kPanelLogBytes);
  seed(text);
  const std::optional<Date> start = PanelLog::start();
  const std::vector<PanelLog::Period> periods = PanelLog::periods(at(100'000'000));
  ASSERT_TRUE(start);
  ASSERT_FALSE(periods.empty());
  EXPECT_GE(periods.front().start + seconds(1), *start);
  EXPECT_LE(periods.front().start + seconds(1), *start + seconds(60));
}

// A log whose first line is exactly four days older than `event`, padded so that
// appending one "cmd" line makes it `finalSize` bytes.
std::string staleLog(Date event, size_t finalSize) {
  std::string text = line(event - seconds(345'600), "cmd", "shown") +
                     line(event - seconds(3600), "pull", "hidden") +
                     line(event + seconds(3600), "pull", "shown") +
                     Clock::isoFrac(event - seconds(7200)) + "\tonly\n" +
                     line(event - seconds(300'000), "pull", "hidden");
  const size_t appended = line(event, "cmd", "shown").size();
  text += std::string(finalSize - appended - text.size() - 1, 'x') + "\n";
  return text;
}

TEST_F(PanelLogTest, PrunesBySizeAndAgeOnlyAfterShown) {
  const Date event = at(0);
  const std::string kept =
      line(event - seconds(3600), "pull", "hidden") + line(event + seconds(3600), "pull", "shown") +
      Clock::isoFrac(event - seconds(7200)) + "\tonly\n" + line(event, "cmd", "shown");

  seed(staleLog(event, 100'000));
  PanelLog::shown("cmd", event);
  EXPECT_EQ(std::filesystem::file_size(log()), 100'000u);

  seed(staleLog(event, 100'001));
  PanelLog::shown("cmd", event);
  EXPECT_EQ(readFile(log()), kept);
  EXPECT_EQ(PanelLog::start(), event - seconds(3600));

  seed(staleLog(event, 100'001) + line(event, "cmd", "hidden"));
  PanelLog::hidden("cmd", event);
  EXPECT_GT(std::filesystem::file_size(log()), 100'001u);

  // Not yet four days old: no pruning however large.
  seed(staleLog(event + seconds(1), 100'001));
  PanelLog::shown("cmd", event);
  EXPECT_EQ(std::filesystem::file_size(log()), 100'001u);
}

// However large the log has grown (here a damaged head, neither UTF-8 nor a time, and
// 64 MiB of zeros that take no disk), its readers read its newest lines alone, and the
// next "shown" cuts it to its lines of the last three days.
TEST_F(PanelLogTest, AHugeLogIsReadFromItsEndAndCutAtTheNextShown) {
  const std::string newest =
      line(at(0), "pull", "shown") + line(at(5), "pull", "hidden") + line(at(10), "cmd", "shown");
  testkit::sparseFile(log(), 64 << 20, "\xff\xfe damaged\n", "\n" + newest);
  EXPECT_EQ(PanelLog::start(), at(0));
  EXPECT_EQ(PanelLog::periods(at(20)), (std::vector{period(-1, 7), period(9, 22)}));
  PanelLog::closeDangling(at(100));
  PanelLog::hidden("pull", at(150));  // a "hidden" never cuts
  EXPECT_GT(std::filesystem::file_size(log()), 64u << 20);
  PanelLog::shown("pull", at(200));
  EXPECT_EQ(readFile(log()), newest + line(at(70), "cmd", "hidden") +
                                 line(at(150), "pull", "hidden") + line(at(200), "pull", "shown"));
  EXPECT_EQ(PanelLog::start(), at(0));
}

// The log's file: a cut puts a new one in its place.
ino_t inode(const std::filesystem::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_ino;
}

// A cut leaves room for many panels shown before the next, never one at each: a log of
// lines too recent to drop is cut once it passes twice what its readers read, to what
// they read at most; a log of one line a minute, once its first line is four days old,
// which after a cut to three days comes a day later.
TEST_F(PanelLogTest, ACutComesOncePerManyShownNotAtEach) {
  struct Case {
    const char* name;
    int lineEvery;  // seconds between the seeded lines, which end at `at(0)`
    size_t lines;   // how many
    int showEvery;  // seconds between the panels shown from `at(0)` on
    int shows;
    int mostCuts;
  } cases[] = {
      {"over two megabytes of one moment", 0, 60'000, 1, 400, 1},
      {"four days of one line a minute", 60, 5'761, 600, 288, 3},
  };
  for (const Case& c : cases) {
    std::string seeded;
    for (size_t i = c.lines; i-- > 0;)
      seeded += line(at(-c.lineEvery * static_cast<int>(i)), "pull", i % 2 ? "hidden" : "shown");
    seed(seeded);
    ino_t file = inode(log());
    int cuts = 0;
    for (int i = 0; i < c.shows; ++i) {
      PanelLog::shown("cmd", at(c.showEvery * i));
      if (ino_t now = inode(log()); now != file) {
        ++cuts;
        file = now;
        EXPECT_LE(std::filesystem::file_size(log()), 1u << 20) << c.name;
      }
    }
    EXPECT_GE(cuts, 1) << c.name;
    EXPECT_LE(cuts, c.mostCuts) << c.name;
    EXPECT_TRUE(PanelLog::covers(PanelLog::periods(at(c.showEvery * c.shows)),
                                 at(c.showEvery * (c.shows - 1))))
        << c.name;
  }
}

TEST_F(PanelLogTest, ConcurrentAppendsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        std::string panel = "panel-" + std::to_string(t);
        if (i % 2 == 0) {
          PanelLog::shown(panel, at(i));
        } else {
          PanelLog::hidden(panel, at(i));
        }
      }
    });
  }
  threads.clear();
  const std::string text = readFile(log());
  size_t lines = 0;
  for (size_t from = 0; from < text.size();) {
    size_t to = text.find('\n', from);
    ASSERT_NE(to, std::string::npos);
    std::string one = text.substr(from, to - from);
    EXPECT_EQ(std::count(one.begin(), one.end(), '\t'), 2) << one;
    EXPECT_TRUE(Clock::parse(one.substr(0, one.find('\t')))) << one;
    ++lines;
    from = to + 1;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

TEST_F(PanelLogTest, AFailedWriteLosesOnlyThatLine) {
  PanelLog::shown("pull", at(0));
  const std::string before = readFile(log());
  {
    testkit::FileSizeLimit limit(before.size() + 10);
    PanelLog::hidden("pull", at(5));
  }
  EXPECT_EQ(readFile(log()), before);
  PanelLog::hidden("pull", at(6));
  EXPECT_EQ(readFile(log()), before + line(at(6), "pull", "hidden"));
}

TEST_F(PanelLogTest, ALogThatIsASymbolicLinkIsNeverWrittenThrough) {
  testkit::TempDir elsewhere;
  const auto target = elsewhere / "notes.txt";
  const std::string theirs = staleLog(at(0), 100'001);  // large and old enough to prune
  writeFile(target, theirs);
  ::chmod(target.c_str(), 0644);
  std::filesystem::create_directories(support.path());
  std::filesystem::create_symlink(target, log());
  ::testing::internal::CaptureStderr();
  PanelLog::shown("pull", at(0));
  PanelLog::hidden("pull", at(5));
  PanelLog::shown("pull", at(10));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Tidewell: " + log().string() + " is a symbolic link, not written\n")
      << "said once while the log stays as it is";
  EXPECT_EQ(readFile(target), theirs);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(std::filesystem::is_symlink(log()));

  // Another refusal of the log is said again, once.
  std::filesystem::remove(log());
  std::filesystem::create_directory(log());
  ::testing::internal::CaptureStderr();
  PanelLog::shown("pull", at(20));
  PanelLog::hidden("pull", at(25));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Tidewell: " + log().string() + " is not a regular file, not written\n");
}

TEST(PanelLogUnwritable, ASupportFolderThatCannotBeMadeDropsTheLine) {
  testkit::TempDir dir;
  writeFile(dir / "file", "x");
  testkit::ScopedEnv env("TIDEWELL_SUPPORT_DIR", (dir / "file" / "support").string());
  PanelLog::shown("pull", at(0));
  PanelLog::closeDangling(at(10));
  EXPECT_EQ(PanelLog::start(), std::nullopt);
  EXPECT_EQ(readFile(dir / "file"), "x");
}

}  // namespace
}  // namespace tidewell
