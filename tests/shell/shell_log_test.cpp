/*
 * Checks the log's line format and what reaches its file or standard error, using real files in
 * temporary folders and a fixed time wherever exact text is compared. Each log lives in an inner
 * block, because leaving that block is what finishes its writing, and the output is read only
 * afterwards. The refusal tests share two helpers: one produces the actual output, the other
 * builds the expected text.
 */
#include "shell/shell_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "testkit/fifo_trap.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::readFile;
using testkit::TempDir;

TEST(ShellLog, LineIsUtcTimeBlankMessageUnchanged) {
  // 09:05:07 at one hour ahead of UTC is 08:05:07Z, so a line that kept local time would fail.
  Date when = *Clock::parse("2026-03-04T09:05:07+01:00");
  EXPECT_EQ(ShellLog::line(when, "Tidewell: 100% done\nsecond line"),
            "2026-03-04T08:05:07Z Tidewell: 100% done\nsecond line\n");
}

TEST(ShellLog, CreatesItsFolderAndAppendsToAnEarlierFile) {
  TempDir dir;
  auto file = dir / "state/Tidewell/tidewell.log";
  Date fixed = *Clock::parse("2026-03-04T08:00:00Z");
  {
    ShellLog log(file, [&] { return fixed; });
    // No flush here: the line must reach the file through the log's destruction alone. With no
    // arguments behind them, %s and %d would come out wrong if the message were used as a format.
    log.write("first %s %d");
  }
  {
    ShellLog log(file, [&] { return fixed; });
    log.write("second");
    log.flush();
  }
  EXPECT_EQ(readFile(file), "2026-03-04T08:00:00Z first %s %d\n2026-03-04T08:00:00Z second\n");
  // Exactly read and write for the owner: a bit for group or others fails the comparison too.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// What a log at `file` puts on standard error for "first", a flush and "second".
std::string refusedLog(const std::filesystem::path& file) {
  Date fixed = *Clock::parse("2026-03-04T08:00:00Z");
  ::testing::internal::CaptureStderr();
  {
    ShellLog log(file, [&] { return fixed; });
    log.write("first");
    // The notice is expected between the two lines, so the refusal has to come out by this flush,
    // before "second" is written.
    log.flush();
    log.write("second");
  }
  return ::testing::internal::GetCapturedStderr();
}

// What refusedLog gives for a log file refused because it `why`.
std::string refusal(const std::filesystem::path& file, const std::string& why) {
  return "2026-03-04T08:00:00Z first\n2026-03-04T08:00:00Z Tidewell: " + file.string() + " " + why +
         ", not written: the log goes to standard error only\n2026-03-04T08:00:00Z second\n";
}

TEST(ShellLog, ALogFileThatIsASymbolicLinkIsNeverWrittenThrough) {
  TempDir dir;
  const auto target = dir / "elsewhere.txt";
  testkit::writeFile(target, "theirs\n");
  const auto file = dir / "state/tidewell.log";
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::create_symlink(target, file);
  EXPECT_EQ(refusedLog(file), refusal(file, "is a symbolic link"));
  EXPECT_EQ(readFile(target), "theirs\n");
  // The link must also stay: replacing it with a fresh file would leave the target intact but
  // still fail here.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
}

TEST(ShellLog, APipeUnderTheLogsNameIsNeverWrittenInto) {
  TempDir dir;
  const auto file = dir / "state/tidewell.log";
  testkit::FifoTrap trap({file});
  EXPECT_EQ(refusedLog(file), refusal(file, "is not a regular file"));
  EXPECT_EQ(trap.caught(), 0);
}

TEST(ShellLog, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
  TempDir dir;
  auto file = dir / "tidewell.log";
  constexpr int kThreads = 6, kLines = 300;
  {
    ShellLog log(file);
    // Declared after the log, so destroyed before it: each jthread joins while the log still
    // exists. In the other order threads could write to a destroyed log.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i)
          log.write("t" + std::to_string(t) + " " + std::to_string(i) + std::string(40, 'x'));
      });
    }
  }  // threads joined, then the log flushed and closed
  std::istringstream in(readFile(file));
  std::vector<int> next(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    std::istringstream fields(line);
    std::string time, thread, index, tail;
    fields >> time >> thread >> index;
    // The forty x's end every message, so a line cut short or mixed with another shows up here.
    // The number before them is read by stoi, which stops at the first x.
    ASSERT_EQ(index.substr(index.size() - 40), std::string(40, 'x')) << line;
    int t = std::stoi(thread.substr(1));
    int i = std::stoi(index);
    EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
    next[t] = i + 1;
  }
  // The order check alone would miss lines lost from a thread's end; 6 threads of 300 lines must
  // give 1800.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace tidewell
