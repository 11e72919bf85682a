// The engine with named pipes under its own file names: nothing waits for a pipe's
// other end; a pipe counts as a damaged file, and the next write puts a file in its place.
#include <gtest/gtest.h>

#include <filesystem>

#include "ask/ask_history.h"
#include "common/engine_error.h"
#include "day/config.h"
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

}  // namespace
}  // namespace tidewell
