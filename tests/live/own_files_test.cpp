// The engine with named pipes under its own file names: nothing waits for a pipe's
// other end; a pipe counts as a damaged file, and the next write puts a file in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <functional>

#include "ask/ask_history.h"
#include "common/engine_error.h"
#include "day/config.h"
#include "day/context_store.h"
#include "day/timeline.h"
#include "detector/withheld.h"
#include "live/engine_fixture.h"
#include "live/first_minute.h"
#include "privacy/panel_log.h"
#include "testkit/fifo_trap.h"

namespace tidewell {
namespace {

using testkit::FifoTrap;

// Whether a regular file (no link, no pipe) is at `path`.
bool isFile(const std::filesystem::path& path) {
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
}

class OwnFiles : public testkit::EngineFixture {
 protected:
  std::vector<std::string> said;
  Withheld::LogFn note = [this](const std::string& line) { said.push_back(line); };
  bool noted(const std::string& line) const {
    return std::find(said.begin(), said.end(), line) != said.end();
  }
};

TEST_F(OwnFiles, EachReaderTakesAPipeForADamagedFile) {
  const auto pipe = [&](const char* name) { return support / name; };
  FifoTrap trap({dayPath, pipe("withheld-frames.json"), pipe("reads.json"), pipe("config.json"),
                 pipe("ask-history.json"), pipe("panels.log"), pipe("timeline.json")});
  EXPECT_FALSE(store.load());
  EXPECT_FALSE(Withheld::load());
  EXPECT_TRUE(Withheld::known().empty());
  EXPECT_TRUE(FirstMinute::loadReads(now).empty());
  EXPECT_THROW(Config::load(), EngineError);  // not a file: no settings, and not the defaults
  EXPECT_TRUE(AskHistory::load(note).empty());
  EXPECT_TRUE(noted("history unreadable: not a regular file")) << testing::PrintToString(said);
  EXPECT_FALSE(Timeline::load());
  PanelLog::shown("drag", now);
  EXPECT_TRUE(PanelLog::periods(now).empty());
  EXPECT_FALSE(PanelLog::start());

  // The writers replace the pipe; nothing is kept aside from it.
  Withheld::record({11}, {12}, {11, 12}, note);
  EXPECT_TRUE(noted("withheld frames: damaged file replaced")) << testing::PrintToString(said);
  const auto withheld = Withheld::load();
  ASSERT_TRUE(withheld);
  EXPECT_EQ(withheld->secret, std::vector<int64_t>{11});
  AskHistory::append(AskAnswer{.id = "a1", .question = "Where?", .status = "ok"}, note);
  EXPECT_EQ(AskHistory::load().size(), 1u);
  store.save(testkit::dayFileAt(now, {testkit::dayItem("a")}));
  EXPECT_TRUE(store.load());
  for (const char* name : {"withheld-frames.json", "ask-history.json"}) {
    EXPECT_TRUE(isFile(pipe(name))) << name;
    EXPECT_FALSE(std::filesystem::exists(pipe(name).string() + ".bad")) << name;
  }
  EXPECT_TRUE(isFile(dayPath));
  EXPECT_EQ(trap.caught(), 0);
}

TEST_F(OwnFiles, TheEngineStartsAndRefreshesOverPipes) {
  recorder.add(
      fakes::OcrItem{now - std::chrono::minutes(5), "Code", "main.cpp", "int main() {}", 1}.item());
  FifoTrap trap({dayPath, support / "withheld-frames.json", support / "reads.json",
                 support / "panels.log", support / "timeline.json"});
  start();
  engine->refresh();
  ASSERT_TRUE(settle());
  const auto file = store.load();
  ASSERT_TRUE(file);
  EXPECT_NE(file->status, "");
  EXPECT_TRUE(isFile(dayPath));
  engine.reset();
  EXPECT_EQ(trap.caught(), 0);
}

// A link under each of the engine's own file names to what its read refuses: a pipe, a
// device (where the test may make one) or a file of the user's outside the support
// folder that is not the file's JSON. What the link leads to is left as it was: each
// writer keeps the link aside as itself and writes a file of its own; config.json, a
// settings file that cannot be read, is left as it is and not saved.
TEST_F(OwnFiles, ALinkToWhatItsReadRefusesIsKeptAsideAndWhatItLeadsToIsLeftAsItWas) {
  testkit::TempDir outside;
  FifoTrap trap({outside / "pipe"});
  const bool devices = ::mknod((outside / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  testkit::writeFile(outside / "notes.txt", "the user's own notes");
  TodayFile read = testkit::dayFileAt(now, {});
  read.status = "ok";
  read.source.window = {Clock::isoFmt(now - std::chrono::hours(2)),
                        Clock::isoFmt(now - std::chrono::hours(1))};
  read.stats = TodayFile::Stats{.active_min = 45};
  Timeline::Segment segment;
  segment.id = "s1";
  segment.app = "Mail";
  segment.start = segment.end = now;
  struct Writer {
    const char* file;
    std::function<void()> write;
    bool refused;
  } writers[] = {
      {"today.json", [&] { store.save(testkit::dayFileAt(now, {testkit::dayItem("a")})); }, false},
      {"withheld-frames.json", [&] { Withheld::record({11}, {}, {11}, note); }, false},
      {"ask-history.json",
       [&] {
         AskHistory::append(AskAnswer{.id = "a1", .question = "Where?", .status = "ok"}, note);
       },
       false},
      {"reads.json", [&] { FirstMinute::recordRead(read, now); }, false},
      {"ctx/a.json", [&] { ContextStore::save({segment}, "a"); }, false},
      {"timeline.json", [&] { Timeline().save(); }, false},
      {"config.json", [&] { EXPECT_THROW(Config::rewrite([](Json&) {}), JsonShapeError); }, true},
  };
  for (const char* target : {"pipe", "device", "notes.txt"}) {
    if (std::string(target) == "device" && !devices) continue;  // no device may be made here
    struct stat before {};
    ASSERT_EQ(::lstat((outside / target).c_str(), &before), 0);
    for (const Writer& w : writers) {
      const std::string name = std::string(w.file) + " linked to " + target;
      const auto at = support / w.file;
      std::filesystem::create_directories(at.parent_path());
      std::filesystem::create_symlink(outside / target, at);
      w.write();
      if (w.refused) {
        EXPECT_EQ(std::filesystem::read_symlink(at), outside / target) << name;
      } else {
        EXPECT_TRUE(isFile(at)) << name;
        EXPECT_EQ(std::filesystem::read_symlink(at.string() + ".bad"), outside / target) << name;
      }
      struct stat after {};
      ASSERT_EQ(::lstat((outside / target).c_str(), &after), 0) << name;
      EXPECT_TRUE(after.st_ino == before.st_ino && after.st_mode == before.st_mode &&
                  after.st_size == before.st_size && after.st_rdev == before.st_rdev &&
                  after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                  after.st_mtim.tv_sec == before.st_mtim.tv_sec)
          << name << ": what the link leads to was changed";
      std::filesystem::remove(at);
      std::filesystem::remove(at.string() + ".bad");
    }
  }
  EXPECT_EQ(testkit::readFile(outside / "notes.txt"), "the user's own notes");
  EXPECT_EQ(trap.caught(), 0);
}

}  // namespace
}  // namespace tidewell
