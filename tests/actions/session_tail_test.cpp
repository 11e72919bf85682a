#include "actions/session_tail.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "day/today_store.h"
#include "testkit/background_process.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::TempSupport;

struct SessionTailTest : ::testing::Test {
  TempSupport support;
  TodayStore store{support / "today.json"};
  TempDir home;
  ScopedEnv h{"HOME", home.path().string()};
  ScopedEnv out{"TIDEWELL_DELIVERABLES_DIR", (home / "out").string()};
  ScopedEnv zone{"TZ", "UTC"};
  Date now = *Clock::local("2026-03-04", "10:00");
  std::string session = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  std::filesystem::path transcript = home / ".claude/projects/-work-my-app" / (session + ".jsonl");
  std::vector<int32_t> alive;
  std::vector<int32_t> terminated;
  SessionTail::Hooks hooks{[this] { return now; }, [this](const std::string&) { return alive; },
                           [this](int32_t pid) { terminated.push_back(pid); },
                           [] { return std::optional<std::string>(); }};
  SessionTail tail{"i1", session, "Warp", "/work/my app", "fix the  flaky\ntest", store, hooks};

  void later(int seconds) { now += std::chrono::seconds(seconds); }

  void SetUp() override {
    Item item;
    item.id = "i1";
    item.status = "unfinished";
    item.who = "me";
    item.title = "Fix the test";
    item.deliverable = Deliverable{"markdown", "/old", "old", "old"};
    TodayFile f = TodayFile::empty("ok", std::nullopt, {}, std::nullopt, now);
    f.items = {item};
    store.save(f);
  }

  void append(const std::string& bytes) {
    std::filesystem::create_directories(transcript.parent_path());
    std::ofstream(transcript, std::ios::app) << bytes;
  }
  void event(const Json& e) { append(e.dump() + "\n"); }
  static Json user(Json content, bool meta = false) {
    Json e = {{"type", "user"}, {"message", {{"content", std::move(content)}}}};
    if (meta) e["isMeta"] = true;
    return e;
  }
  static Json assistant(Json content, const char* stop = nullptr) {
    Json e = {{"type", "assistant"}, {"message", {{"content", std::move(content)}}}};
    if (stop) e["message"]["stop_reason"] = stop;
    return e;
  }
  Item item() { return *store.item("i1"); }
  std::vector<std::string> kinds() const {
    std::vector<std::string> k;
    for (const auto& s : tail.steps()) k.push_back(s.k + ":" + s.state);
    return k;
  }
};

TEST_F(SessionTailTest, BeginOpensARunForTheSession) {
  tail.begin();
  auto it = item();
  EXPECT_EQ(it.status, "running");
  EXPECT_EQ(it.who, "agent");
  EXPECT_FALSE(it.deliverable);
  ASSERT_TRUE(it.run);
  EXPECT_EQ(it.run->progress, 0.03);
  EXPECT_EQ(it.run->started, "10:00");
  EXPECT_EQ(it.run->session_id, session);
  EXPECT_EQ(it.run->via, "claude-code");
  EXPECT_EQ(it.run->prompt, "fix the  flaky\ntest");
  EXPECT_EQ(it.run->terminal, TerminalRun::make("Warp", session, "/work/my app"));
  const auto& steps = *it.run->steps;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].label, "Open in Claude Code · Fix the test");
  EXPECT_EQ(steps[1].label, "Started Claude Code in Warp · my app");
  EXPECT_EQ(steps[1].detail, "4 words");
  EXPECT_EQ(steps[2].label, "Waiting for Claude Code to start…");
  EXPECT_EQ(steps[2].state, "active");
}

TEST_F(SessionTailTest, FollowsATurnAndSavesItsLastAnswer) {
  tail.begin();
  EXPECT_FALSE(tail.locate(std::nullopt));
  event(user("<command>the task</command>"));
  ASSERT_TRUE(tail.locate(std::nullopt));
  EXPECT_EQ(item().run->terminal->transcript, transcript.string());

  // A line arrives in two pieces and is handled once, after its line feed.
  auto call = assistant(Json::array({{{"type", "text"}, {"text", "  Looking.  "}},
                                     {{"type", "tool_use"},
                                      {"id", "t1"},
                                      {"name", "Read"},
                                      {"input", {{"file_path", "/w/a.cpp"}}}}}))
                  .dump();
  append(call.substr(0, 20));
  tail.read();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"you:done", "sent:done", "think:active"}));
  append(call.substr(20) + "\n");
  event({{"type", "assistant"}, {"isSidechain", true}, {"message", {{"content", "x"}}}});
  event(user("<system-reminder>", true));
  event(user(Json::array({{{"type", "tool_result"},
                           {"tool_use_id", "t1"},
                           {"is_error", true},
                           {"content", Json::array({{{"text", "  no such file "}}})}}})));
  event(user("<later tag>"));
  append("not json\n[1]\n\n");
  tail.read();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"you:done", "sent:done", "say:done", "tool:error"}));
  EXPECT_EQ(tail.steps()[2].label, "Looking.");
  EXPECT_FALSE(tail.steps()[2].detail);
  EXPECT_EQ(tail.steps()[3].label, "Read a.cpp");
  EXPECT_EQ(tail.steps()[3].app, "Read");
  EXPECT_EQ(tail.steps()[3].ref, "t1");
  EXPECT_EQ(tail.steps()[3].out, "no such file");
  EXPECT_TRUE(tail.dirty());
  tail.flush(false);
  EXPECT_EQ(item().run->progress, 0.16);
  EXPECT_EQ(item().run->text, "Looking.");
  EXPECT_EQ(item().status, "running");

  event(assistant(Json::array({{{"type", "text"}, {"text", "**Done** fixing\nAll green."}}}),
                  "end_turn"));
  event({{"type", "system"}, {"subtype", "turn_duration"}});
  tail.read();
  EXPECT_FALSE(tail.turnOpen());
  EXPECT_EQ(kinds().back(), "idle:done");
  auto all = kinds();
  EXPECT_EQ(std::count(all.begin(), all.end(), "idle:done"), 1);
  auto say = tail.steps()[tail.steps().size() - 2];
  EXPECT_EQ(say.label, "Done fixing");
  EXPECT_EQ(say.detail, "**Done** fixing\nAll green.");

  auto it = item();
  auto file = home / "out/2026-03-04/i1.md";
  EXPECT_EQ(it.status, "shipped");
  EXPECT_EQ(it.who, "agent");
  EXPECT_EQ(it.run->progress, 1.0);
  EXPECT_EQ(it.run->ended, "10:00:00");
  EXPECT_EQ(it.deliverable, (Deliverable{"markdown", file.string(), "**Done** fixing\nAll green.",
                                         "**Done** fixing\nAll green."}));
  EXPECT_EQ(testkit::readFile(file),
            "**Done** fixing\nAll green.\n\n---\n_Tidewell · Claude Code's last answer · Fix the "
            "test · nothing was sent._\n");

  // A prompt typed in the terminal opens the turn again.
  event(user("and the docs"));
  tail.read();
  EXPECT_TRUE(tail.turnOpen());
  EXPECT_EQ(kinds().back(), "you:done");
  EXPECT_EQ(tail.steps().back().label, "You, in Warp");
  EXPECT_EQ(item().status, "running");
  EXPECT_FALSE(item().run->ended);
}

// A transcript is read one event's worth a tick, whatever it holds: here a line of 40
// MiB between two events, dropped piece by piece. The line would parse but for its
// length (an event after 40 MiB of blanks), and so would its last piece on its own.
TEST_F(SessionTailTest, ATranscriptIsReadInPiecesAndALineLongerThanAnyEventIsDropped) {
  tail.begin();
  const Json answer = assistant(Json::array({{{"type", "text"}, {"text", "After."}}}));
  const Json inside = assistant(Json::array({{{"type", "text"}, {"text", "Inside."}}}));
  event(user("task"));
  append(std::string(40 << 20, ' ') + inside.dump() + "\n");
  event(answer);
  ASSERT_TRUE(tail.locate(std::nullopt));
  tail.read();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"you:done", "sent:done", "think:active"}));
  for (int tick = 0; tick < 3; ++tick) tail.read();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"you:done", "sent:done", "say:done"}));
  EXPECT_EQ(tail.steps().back().label, "After.");
}

// A read costs what it reads: a million tiny events written at once (13 MB, one
// event's worth) are read in one tick, and the answer after them reaches the item.
TEST_F(SessionTailTest, AMillionTinyEventsWrittenAtOnceReachTheAnswerAfterThem) {
  tail.begin();
  std::string bytes = user("task").dump() + "\n";
  for (int i = 0; i < 1'000'000; ++i) bytes += "{\"type\":\"x\"}\n";
  bytes +=
      assistant(Json::array({{{"type", "text"}, {"text", "The answer."}}}), "end_turn").dump() +
      "\n";
  append(bytes);
  ASSERT_TRUE(tail.locate(std::nullopt));
  tail.read();
  EXPECT_EQ(tail.lastText(), "The answer.");
  EXPECT_EQ(item().status, "shipped");
}

// What a read costs is counted, not timed: lines leave the buffer together once a piece
// is read, so the bytes after them move once per piece, not once per line. Ten thousand
// tiny events come at once, then in pieces that end within a line.
TEST_F(SessionTailTest, AReadMovesWhatItKeepsOncePerPieceHoweverShortItsLines) {
  tail.begin();
  std::string events;
  for (int i = 0; i < 10'000; ++i) events += "{\"type\":\"x\"}\n";
  const std::string answer =
      assistant(Json::array({{{"type", "text"}, {"text", "The answer."}}}), "end_turn").dump() +
      "\n";
  append(user("task").dump() + "\n" + events);
  ASSERT_TRUE(tail.locate(std::nullopt));
  tail.read();
  EXPECT_EQ(tail.moved(), 0u);
  const size_t piece = 1000;  // pieces end within an event's 13 bytes
  const std::string more = events + answer;
  for (size_t at = 0; at < more.size(); at += piece) {
    append(more.substr(at, piece));
    tail.read();
  }
  // A piece's read moves at most the start of the line it ends within.
  EXPECT_LE(tail.moved(), (more.size() / piece + 1) * answer.size());
  EXPECT_EQ(tail.lastText(), "The answer.");
}

// A stop asked while a tick reads ends the reading before the next line: the session's
// later lines (here its answer) are left, and the run ends stopped.
TEST_F(SessionTailTest, AStopEndsAReadUnderWayBeforeItsNextLine) {
  std::atomic<int> clockReads = 0;
  SessionTail::Hooks stopping = hooks;
  stopping.every = std::chrono::milliseconds(1);
  stopping.pids = [](const std::string&) { return std::vector<int32_t>(); };
  // Each tool call read makes a step, and each step reads the clock: the stop is asked
  // a few hundred calls into the read.
  stopping.now = [&] {
    if (++clockReads == 300) SessionTail::stop("i1");
    return now;
  };
  std::string bytes = user("task").dump() + "\n";
  for (int i = 0; i < 1000; ++i)
    bytes += assistant(Json::array({{{"type", "tool_use"}, {"name", "Bash"}}})).dump() + "\n";
  bytes +=
      assistant(Json::array({{{"type", "text"}, {"text", "The answer."}}}), "end_turn").dump() +
      "\n";
  append(bytes);
  SessionTail::start("i1", session, "Terminal", "/w", "task", store, stopping);
  auto following = SessionTail::following("i1");
  ASSERT_TRUE(following);
  following->join();
  EXPECT_LT(clockReads, 400);
  const auto it = item();
  EXPECT_EQ(it.status, "unfinished");
  EXPECT_EQ(it.run->stopped, true);
  EXPECT_EQ(it.run->steps->back().label, "Stopped. The Claude Code session was ended in Terminal.");
  for (const RunStep& step : *it.run->steps) EXPECT_NE(step.label, "The answer.");
}

TEST_F(SessionTailTest, KeepsTheOpeningStepsAndTheNewest78) {
  tail.begin();
  event(user("task"));
  for (int i = 0; i < 90; ++i)
    event(assistant(
        Json::array({{{"type", "tool_use"}, {"id", std::to_string(i)}, {"name", "Bash"}}})));
  ASSERT_TRUE(tail.locate(std::nullopt));
  tail.read();
  ASSERT_EQ(tail.steps().size(), 80u);
  EXPECT_EQ(tail.steps()[0].k, "you");
  EXPECT_EQ(tail.steps()[1].k, "sent");
  EXPECT_EQ(tail.steps()[2].ref, "12");
  EXPECT_EQ(tail.steps().back().ref, "89");
  tail.flush(false);
  EXPECT_EQ(item().run->progress, 0.9);
}

TEST_F(SessionTailTest, FinishingClosesTheRunWithItsLastStep) {
  tail.begin();
  tail.finish(
      RunStep::make("stopped", "The Claude Code session closed", {}, {}, {}, "10:00:09", "done"),
      "unfinished");
  auto it = item();
  EXPECT_TRUE(tail.cancelled());
  EXPECT_EQ(it.status, "unfinished");
  EXPECT_EQ(it.who, "me");
  EXPECT_EQ(it.run->stopped, true);
  EXPECT_FALSE(it.run->error);
  EXPECT_EQ(it.run->ended, "10:00:00");
  EXPECT_EQ(it.run->steps->size(), 3u);  // the waiting step went, the last one came
  EXPECT_EQ(it.run->steps->back().label, "The Claude Code session closed");
  EXPECT_FALSE(it.deliverable);

  SessionTail other{"i1", session, "Warp", "/w", "p", store, hooks};
  other.begin();
  other.finish(RunStep::make("error", "Couldn’t follow the session", "no transcript", {}, {},
                             "10:00:09", "error"),
               "unfinished");
  it = item();
  EXPECT_EQ(it.run->error, "no transcript");
  EXPECT_FALSE(it.run->stopped);
  EXPECT_FALSE(std::filesystem::exists(home / "out"));
}

TEST_F(SessionTailTest, ARunOfAnotherSessionIsLeftAlone) {
  tail.begin();
  store.update("i1", [](Item& it) { it.run->session_id = "someone-else"; });
  auto before = item();
  event(user("task"));
  event(assistant(Json::array({{{"type", "text"}, {"text", "answer"}}}), "end_turn"));
  ASSERT_TRUE(tail.locate(std::nullopt));
  tail.read();
  EXPECT_EQ(item(), before);
  EXPECT_FALSE(std::filesystem::exists(home / "out"));
}

TEST_F(SessionTailTest, WritesThatFailAreLogged) {
  std::vector<std::string> logged;
  SessionTail::Hooks logging = hooks;
  logging.log = [&](const std::string& line) { logged.push_back(line); };
  SessionTail gone{"gone", session, "Warp", "/w", "p", store, logging};
  gone.begin();
  gone.flush(false);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_TRUE(logged[0].starts_with("the run was not opened: ")) << logged[0];
  EXPECT_TRUE(logged[1].starts_with("the item was not written: ")) << logged[1];
}

TEST_F(SessionTailTest, NoTranscriptWithinThreeMinutesFailsTheFollow) {
  tail.begin();
  later(180);
  tail.tick();
  EXPECT_FALSE(tail.cancelled());
  later(1);
  tail.tick();
  EXPECT_TRUE(tail.cancelled());
  auto it = item();
  EXPECT_EQ(it.status, "unfinished");
  EXPECT_EQ(it.run->error, "Claude Code wrote no transcript for it. It may still run in Warp.");
  EXPECT_EQ(it.run->steps->back().label, "Couldn’t follow the session");
  EXPECT_EQ(it.run->steps->back().state, "error");
}

TEST_F(SessionTailTest, ASessionWhoseProcessesWentDuringATurnIsClosedWithItsAnswer) {
  tail.begin();
  event(user("task"));
  event(assistant(Json::array({{{"type", "text"}, {"text", "half done"}}})));
  later(5);
  tail.tick();  // found and read; too early to count a missing process
  EXPECT_FALSE(tail.cancelled());
  EXPECT_EQ(item().run->text, "half done");
  later(5);
  tail.tick();
  EXPECT_TRUE(tail.cancelled());
  auto it = item();
  EXPECT_EQ(it.status, "shipped");
  EXPECT_EQ(it.run->progress, 1) << "a shipped run is complete";
  EXPECT_EQ(it.run->steps->back().label, "The Claude Code session closed");
  ASSERT_TRUE(it.deliverable);
  EXPECT_EQ(it.deliverable->markdown, "half done");
}

TEST_F(SessionTailTest, AStopEndsTheProcessesThenClosesTheRun) {
  tail.begin();
  event(user("task"));
  alive = {4242, static_cast<int32_t>(getpid())};
  later(1);
  tail.tick();
  tail.stopNow();
  EXPECT_EQ(terminated, (std::vector<int32_t>{4242}));
  tail.tick();
  EXPECT_EQ(terminated.size(), 2u);
  alive.clear();
  tail.tick();
  EXPECT_TRUE(tail.cancelled());
  auto it = item();
  EXPECT_EQ(it.status, "unfinished");
  EXPECT_EQ(it.run->stopped, true);
  EXPECT_EQ(it.run->steps->back().label, "Stopped. The Claude Code session was ended in Warp.");
}

TEST_F(SessionTailTest, AStopBeforeTheSessionStartedKillsItsProcessesAsTheyAppear) {
  tail.begin();
  tail.stopNow();
  event(user("task"));  // not looked for while stopping
  later(20);
  tail.tick();
  EXPECT_FALSE(tail.killMode());
  later(1);
  tail.tick();
  EXPECT_TRUE(tail.killMode());
  auto it = item();
  EXPECT_EQ(it.status, "unfinished");
  EXPECT_EQ(it.run->stopped, true);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"you:done", "sent:done", "stopped:done"}));
  EXPECT_EQ(it.run->steps->back().label, "Stopped before Claude Code started in Warp.");
  alive = {77};
  tail.tick();
  EXPECT_EQ(terminated, (std::vector<int32_t>{77}));
  later(159);
  tail.tick();
  EXPECT_FALSE(tail.cancelled());
  later(1);
  tail.tick();
  EXPECT_TRUE(tail.cancelled());
}

TEST_F(SessionTailTest, ANewStartReplacesTheItemsTailWhichThenWritesNothing) {
  std::atomic<bool> expired = false;
  SessionTail::Hooks shared = hooks;
  shared.every = std::chrono::milliseconds(1);
  shared.now = [&] { return expired ? now + std::chrono::hours(1) : now; };
  shared.pids = [](const std::string&) { return std::vector<int32_t>(); };
  SessionTail::stop("i1");  // no tail yet: nothing happens
  SessionTail::start("i1", "first", "Terminal", "/w", "one", store, shared);
  auto first = SessionTail::following("i1");
  ASSERT_TRUE(first);
  ASSERT_TRUE(testkit::eventually([&] { return item().run && item().run->session_id == "first"; }));
  SessionTail::start("i1", session, "Terminal", "/w", "two", store, shared);
  EXPECT_TRUE(first->cancelled());
  EXPECT_NE(SessionTail::following("i1"), first);
  ASSERT_TRUE(testkit::eventually([&] { return item().run && item().run->session_id == session; }));
  EXPECT_EQ(item().run->prompt, "two");

  // Past its three minutes without a transcript the tail ends on its own thread.
  auto second = SessionTail::following("i1");
  expired = true;
  second->join();
  first->join();
  EXPECT_FALSE(SessionTail::following("i1"));
  EXPECT_EQ(item().run->steps->back().label, "Couldn’t follow the session");
}

// The opening steps are written on the tail's thread, not the caller's: a tail replaced
// before it wrote them writes nothing, even when it comes to the item after the tail that
// replaced it.
TEST_F(SessionTailTest, ATailReplacedBeforeItsOpeningStepsLeavesTheItemToTheNewOne) {
  SessionTail::Hooks shared = hooks;
  shared.pids = [](const std::string&) { return std::vector<int32_t>(); };
  // The first tail's clock holds its opening steps, read on its own thread, until `goOn`.
  std::promise<void> held, goOn;
  SessionTail::Hooks holding = shared;
  holding.now = [&, test = std::this_thread::get_id(), once = std::make_shared<std::once_flag>()] {
    if (std::this_thread::get_id() != test) {
      std::call_once(*once, [&] {
        held.set_value();
        goOn.get_future().wait();
      });
    }
    return now;
  };
  SessionTail::start("i1", "first", "Terminal", "/w", "one", store, holding);
  auto first = SessionTail::following("i1");
  ASSERT_TRUE(first);
  held.get_future().wait();  // it has read the item and not yet written it
  SessionTail::start("i1", session, "Terminal", "/w", "two", store, shared);
  ASSERT_TRUE(testkit::eventually([&] { return item().run && item().run->session_id == session; }));
  goOn.set_value();
  first->join();
  EXPECT_EQ(item().run->session_id, session);
  EXPECT_EQ(item().run->prompt, "two");
  SessionTail::endAll(store);
}

TEST_F(SessionTailTest, ATickThatFailsIsLoggedAndTheNextOnesRun) {
  std::atomic<int> looks = 0;
  std::atomic<bool> expired = false;
  std::mutex lock;
  std::vector<std::string> logged;
  SessionTail::Hooks failing = hooks;
  failing.every = std::chrono::milliseconds(1);
  failing.now = [&] { return expired ? now + std::chrono::hours(1) : now; };
  failing.configDir = [&]() -> std::optional<std::string> {
    if (looks++ == 0) throw std::runtime_error("gone while read");
    return std::nullopt;
  };
  failing.log = [&](const std::string& line) {
    std::lock_guard guard(lock);
    logged.push_back(line);
  };
  SessionTail::start("i1", session, "Terminal", "/w", "task", store, failing);
  auto tail = SessionTail::following("i1");
  ASSERT_TRUE(tail);
  ASSERT_TRUE(testkit::eventually([&] { return looks >= 2; })) << "no tick after the failed one";
  expired = true;
  tail->join();
  EXPECT_EQ(item().run->steps->back().label, "Couldn’t follow the session");
  std::lock_guard guard(lock);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "tick failed: gone while read"), logged.end());
}

TEST(SessionTailPids, FindsTheUsersProcessesOfAWellFormedSession) {
  const std::string session = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  EXPECT_EQ(SessionTail::pids("not-a-session; rm -rf /"), std::vector<int32_t>{});
  EXPECT_EQ(SessionTail::pids(session), std::vector<int32_t>{});
  // A process whose command line names the session, as `claude --session-id` does. It
  // runs in a group of its own, so that its sleep goes with it whenever it has started
  // (an orphaned sleep would hold the test's output open for an hour).
  const char* argv[] = {"/bin/sh",       "-c",   "sleep 3600; true", "sh", "--session-id",
                        session.c_str(), nullptr};
  posix_spawnattr_t attributes;
  ASSERT_EQ(::posix_spawnattr_init(&attributes), 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv), environ);
  ::posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0);
  // Until the shell's own child has become the sleep, it bears the shell's command line
  // too, and is found with it.
  std::optional<std::vector<int32_t>> found;
  testkit::eventually([&] {
    found = SessionTail::pids(session);
    return found == std::vector<int32_t>{child};
  });
  ::kill(-child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(found, std::vector<int32_t>{child});
}

TEST_F(SessionTailTest, AFailedProcessLookUpDoesNotCloseTheSession) {
  bool failing = true;
  SessionTail::Hooks blind = hooks;
  blind.pids = [&](const std::string&) -> std::optional<std::vector<int32_t>> {
    if (failing) return std::nullopt;
    return std::vector<int32_t>{};
  };
  SessionTail follow{"i1", session, "Warp", "/work/my app", "task", store, blind};
  follow.begin();
  event(user("task"));
  event(assistant(Json::array({{{"type", "text"}, {"text", "half done"}}})));
  for (int i = 0; i < 5; ++i) {
    later(5);
    follow.tick();
  }
  EXPECT_FALSE(follow.cancelled());
  EXPECT_EQ(item().status, "running");
  failing = false;
  later(5);
  follow.tick();
  EXPECT_TRUE(follow.cancelled());
  EXPECT_EQ(item().status, "shipped");
}

TEST_F(SessionTailTest, StoresNoSecretOfTheSession) {
  const std::string key = "api_key=EXAMPLEexample0123456789";
  tail.begin();
  event(user("task"));
  event(user("and use " + key));
  event(assistant(Json::array({{{"type", "text"}, {"text", "Set " + key + "\nthen ran it"}},
                               {{"type", "tool_use"},
                                {"id", "t1"},
                                {"name", "Bash"},
                                {"input",
                                 {{"command",
                                   "curl -H 'Authorization: Bearer "
                                   "EXAMPLEexample0123456789' x"},
                                  {"description", "Call with " + key}}}},
                               {{"type", "tool_use"},
                                {"id", "t2"},
                                {"name", "WebFetch"},
                                {"input", {{"url", "https://u:EXAMPLEpass99@example.com/"}}}}})));
  event(user(Json::array(
      {{{"type", "tool_result"},
        {"tool_use_id", "t1"},
        {"content", std::string(600, 'x') + " " + key}},
       {{"type", "tool_result"},
        {"tool_use_id", "t2"},
        {"content", "token: " + std::string(490, 'y') + "EXAMPLEexample0123456789"}}})));
  event(assistant(Json::array({{{"type", "text"}, {"text", "Done with " + key}}}), "end_turn"));
  ASSERT_TRUE(tail.locate(std::nullopt));
  tail.read();
  const std::string stored = item().toJson().dump();
  EXPECT_EQ(stored.find("EXAMPLEexample0123456789"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("EXAMPLEpass99"), std::string::npos) << stored;
  EXPECT_NE(stored.find("[hidden]"), std::string::npos);
  EXPECT_EQ(testkit::readFile(home / "out/2026-03-04/i1.md").find("EXAMPLEexample"),
            std::string::npos);
}

}  // namespace
}  // namespace tidewell
