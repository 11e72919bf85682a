// Launches, stop, the session follower's hand-over and the copy of an item's context.
#include <gtest/gtest.h>

#include "actions/session_tail.h"
#include "common/engine_error.h"
#include "fakes/fake_claude.h"
#include "live/engine_fixture.h"
#include "usecases/obsidian_writer.h"
#include "usecases/use_cases.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using fakes::FakeMessagesAPI;
using testkit::dayFileAt;
using testkit::dayItem;
using testkit::EngineFixture;
using testkit::ScopedEnv;

class EngineLaunch : public EngineFixture {
 protected:
  Item item(const std::string& id) { return *store.item(id); }

  ScopedEnv deliverables{"TIDEWELL_DELIVERABLES_DIR", (support.root() / "Documents").string()};
};

TEST_F(EngineLaunch, AnOrdinaryItemIsDraftedAndAUseCaseItemPreviewedEvenInAgentMode) {
  Item desk = dayItem("uc-desktop-2026-03-04");
  desk.kind = ItemKind::desktop;
  store.save(dayFileAt(now, {dayItem("mail"), desk}));
  model.enqueue(FakeMessagesAPI::stream({"Hello Anna,\n\nHere is the deck.\n"}));
  start();
  engine->launch("mail");
  ASSERT_TRUE(main.runUntil([&] { return item("mail").deliverable.has_value(); }));
  EXPECT_EQ(model.requests().size(), 1u);

  {
    std::lock_guard guard(lock);
    config.agent_mode = true;
  }
  ASSERT_TRUE(ran("uc-desktop-2026-03-04",
                  [&] { engine->launch("uc-desktop-2026-03-04", "ignored", "ignored too"); }));
  const Item previewed = item("uc-desktop-2026-03-04");
  ASSERT_TRUE(previewed.run->steps.has_value() || previewed.run->error.has_value());
  if (previewed.run->steps) {
    EXPECT_NE(previewed.run->steps->back().label, "Couldn’t start");
  }
  EXPECT_EQ(model.requests().size(), 1u) << "the drafting launcher was not used";
}

TEST_F(EngineLaunch, ALaunchThatCannotStartSaysWhyInTheItem) {
  const std::string reason = EngineError::noBackend().description();
  auto step = [](const std::string& k, const std::string& state) {
    return RunStep::make(k, "step " + state, std::nullopt, std::nullopt, std::nullopt, "09:00:00",
                         state);
  };
  struct Case {
    std::optional<tidewell::Run> before;
    std::vector<std::string> labels;  // of the steps after the failure
    double progress;
  };
  tidewell::Run mixed{.progress = 0.3};
  mixed.steps = {step("read", "done"), step("think", "active"), step("write", "done")};
  tidewell::Run reported{.progress = 0.5, .error = "old"};
  reported.steps = {step("read", "done"), step("error", "error")};
  const std::vector<Case> cases = {
      {std::nullopt, {"Couldn’t start"}, 0},
      {mixed, {"step done", "step done", "Couldn’t start"}, 0.3},
      {reported, {"step done", "step error"}, 0.5},
  };
  noBackend();
  start();
  for (const Case& c : cases) {
    Item it = dayItem("x");
    it.status = "running";
    it.who = "agent";
    it.run = c.before;
    store.save(dayFileAt(now, {it}));
    ASSERT_TRUE(ran("x", [&] { engine->launch("x"); }));
    const Item after = item("x");
    EXPECT_EQ(after.who, "me");
    ASSERT_TRUE(after.run);
    EXPECT_EQ(after.run->error, reason);
    EXPECT_EQ(after.run->progress, c.progress);
    std::vector<std::string> labels;
    for (const RunStep& s : after.run->steps.value_or(std::vector<RunStep>{})) {
      labels.push_back(s.label);
    }
    EXPECT_EQ(labels, c.labels);
    if (!c.before) {
      const RunStep& last = after.run->steps->back();
      EXPECT_EQ(last.k, "error");
      EXPECT_EQ(last.state, "error");
      EXPECT_EQ(last.detail, reason);
    }
    ASSERT_TRUE(main.runUntil([&] { return logged("Tidewell engine: launch failed (apikey)"); }));
  }
}

// A settings file that cannot be read holds the user's route and agent mode: nothing is
// drafted, planned or previewed on defaults, and the item says why it could not start,
// an ordinary one and a use-case card alike.
TEST_F(EngineLaunch, AnUnreadableSettingsFileStopsALaunchAndTheItemSaysWhy) {
  Item desk = dayItem("uc-desktop-2026-03-04");
  desk.kind = ItemKind::desktop;
  for (const char* name : {"notes.txt", "budget.xlsx", "photo.jpg"})
    testkit::writeFile(support.root() / "Desktop" / name, "x");
  store.save(dayFileAt(now, {dayItem("x"), desk}));
  start();
  testkit::writeFile(support / "config.json", R"({"agent_mode": true,})");
  for (const std::string id : {"x", "uc-desktop-2026-03-04"}) {
    ASSERT_TRUE(ran(id, [&] { engine->launch(id); }));
    const std::optional<Item> after = store.item(id);
    ASSERT_TRUE(after && after->run) << id;
    EXPECT_EQ(after->run->error, Config::unreadableMessage("not JSON")) << id;
  }
  EXPECT_EQ(item("x").run->steps->back().label, "Couldn’t start");
  EXPECT_TRUE(model.requests().empty());
  ASSERT_TRUE(main.runUntil([&] { return logged("Tidewell engine: launch failed (settings)"); }));
}

TEST_F(EngineLaunch, OneTaskPerItemAndStopEndsIt) {
  store.save(dayFileAt(now, {dayItem("mail")}));
  model.enqueue(FakeMessagesAPI::stalled({"Hello"}));
  start();
  ASSERT_TRUE(ran("mail", [&] {
    engine->launch("mail");
    EXPECT_TRUE(main.runUntil([&] { return model.requests().size() == 1; }));
    engine->launch("mail", "again");
    engine->agentRun("mail");
    engine->stop("mail");
  }));
  EXPECT_TRUE(logged("Tidewell engine: launch stopped"));
  EXPECT_EQ(model.requests().size(), 1u);
  EXPECT_EQ(tasksEnded("mail"), 1) << "the launch and the agent run made while it ran were ignored";

  // Once the task has ended, the item can be launched again.
  model.enqueue(FakeMessagesAPI::stream({"Done."}));
  ASSERT_TRUE(ran("mail", [&] { engine->launch("mail"); }));
  EXPECT_EQ(model.requests().size(), 2u);
  EXPECT_TRUE(item("mail").deliverable.has_value());
}

TEST_F(EngineLaunch, OnlyPlainSessionIDsAreFollowedAndStopEndsTheFollowing) {
  store.save(dayFileAt(now, {dayItem("mail")}));
  start();
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("../x"),
                                 std::string("a b"), std::string("id;rm")}) {
    engine->trackSession("mail", bad, "Terminal", "/tmp", "prompt");
    EXPECT_FALSE(SessionTail::following("mail")) << bad;
  }
  EXPECT_TRUE(
      logged("Tidewell engine: ignored a session id that is not 1 to 64 letters, "
             "digits or \"-\""));
  const std::string session = "0b6f3c1e-7d2a-4c59-9a8e-1f2d3c4b5a69";
  const std::string folder = support.root().path().string();
  testkit::writeFile(support.root() / ".claude" / "projects" / SessionTail::projectName(folder) /
                         (session + ".jsonl"),
                     "");
  engine->trackSession("mail", session, "Terminal", folder, "prompt");
  ASSERT_TRUE(SessionTail::following("mail"));
  ASSERT_TRUE(main.runUntil([&] {
    const auto run = item("mail").run;
    return run && run->terminal && run->terminal->transcript.has_value();
  }));
  engine->stop("mail");  // no task of the item runs: the session is ended
  EXPECT_TRUE(main.runUntil([&] {
    const auto run = item("mail").run;
    return run && run->steps && run->steps->back().k == "stopped";
  }));
  // An ended tail leaves the registry after its last write: the fixture's store may go.
  EXPECT_TRUE(main.runUntil([] { return !SessionTail::following("mail"); }));
}

// What the shell asks of an item on its main thread reads nothing of the day file there,
// even once another writer has replaced it: a worker reads it, and what comes back comes
// through the main queue.
TEST_F(EngineLaunch, TheItemsCallsReadTheDayFileOffTheCallingThread) {
  const std::string session = "0b6f3c1e-7d2a-4c59-9a8e-1f2d3c4b5a69";
  std::vector<std::string> copied;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::function<bool()> done;
  };
  const Case cases[] = {
      {"the context of an item",
       [&] { engine->copyContext("mail", [&](const std::string& t) { copied.push_back(t); }); },
       [&] { return copied.size() == 1 && copied[0].find("Reply to mail") != std::string::npos; }},
      {"the context of no item",
       [&] { engine->copyContext("nope", [&](const std::string& t) { copied.push_back(t); }); },
       [&] { return copied.size() == 2 && copied[1].empty(); }},
      {"a session followed",
       [&] { engine->trackSession("mail", session, "Terminal", "/tmp", "prompt"); },
       [&] { return item("mail").run && item("mail").run->session_id == session; }},
  };
  store.save(dayFileAt(now, {dayItem("mail")}));
  start();
  for (const Case& c : cases) {
    replaceDay(TodayStore::encode(dayFileAt(now, {dayItem("mail")})));
    const int here = dayReads.here();
    c.call();
    EXPECT_EQ(dayReads.here(), here) << c.name;
    EXPECT_TRUE(main.runUntil(c.done)) << c.name;
  }
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

TEST_F(EngineLaunch, InAgentModeALaunchIsPlannedByTheAgentNotDrafted) {
  // Without the `claude` tool the agent cannot plan, and without a plan it cannot run;
  // the failures are the agent's, and each is said on the item, not only in the log.
  store.save(dayFileAt(now, {dayItem("mail")}));
  {
    std::lock_guard guard(lock);
    config.agent_mode = true;
  }
  start();
  const struct {
    std::function<void()> begin;
    std::string error, logged;
  } steps[] = {
      {[&] { engine->launch("mail", "note"); }, EngineError::noBackend().description(),
       "Tidewell engine: agent plan failed (apikey)"},
      {[&] { engine->agentRun("mail"); }, "There is no approved plan to run.",
       "Tidewell engine: agent run failed (claude)"},
      {[&] {
         testkit::writeFile(support / "config.json", R"({"agent_mode": true,})");
         engine->agentRun("mail");
       },
       Config::unreadableMessage("not JSON"), "Tidewell engine: agent run failed (settings)"},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(ran("mail", s.begin)) << s.logged;
    EXPECT_TRUE(logged(s.logged));
    const Item after = item("mail");
    ASSERT_TRUE(after.run) << s.logged;
    EXPECT_EQ(after.run->error, s.error);
    EXPECT_EQ(after.run->steps->back().label, "Couldn’t start");
    EXPECT_EQ(after.status, "unfinished");
  }
  EXPECT_TRUE(model.requests().empty()) << "the drafting launcher was not used";
}

// The agent with the `claude` tool in place: a launch plans and waits for approval,
// the approved plan runs and ships the item, and a stop ends a running plan.
TEST_F(EngineLaunch, InAgentModeAPlanIsMadeRunAndStopped) {
  fakes::FakeClaude tool;
  ScopedEnv toolPath{"PATH", tool.folder().string() + ":/usr/bin:/bin"};
  testkit::TempDir runtime;
  ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
  const std::string init = R"({"type":"system","subtype":"init","tools":["mcp__notes__add"],)"
                           R"("mcp_servers":[{"name":"notes","status":"connected"}]})";
  const std::string plan = fakes::FakeClaude::result(
      R"({"summary":"Save it.","steps":[{"server":"notes","tool":"add",)"
      R"("what":"Save the reply","why":"asked","evidence_ids":["E1"]}]})");
  const std::string use =
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1",)"
      R"("name":"mcp__notes__add","input":{"title":"Reply"}}]}})";
  const std::string used =
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1",)"
      R"("content":"saved"}]}})";
  store.save(dayFileAt(now, {dayItem("mail", 11), dayItem("other", 12)}));
  {
    std::lock_guard guard(lock);
    config.agent_mode = true;
  }
  start();
  // Plans the item and waits until the planning has ended, so that a run may start.
  auto planned = [&](const std::string& id) {
    tool.play({init, plan});
    EXPECT_TRUE(ran(id, [&] { engine->launch(id); })) << id;
    return item(id);
  };

  const Item proposed = planned("mail");
  EXPECT_EQ(proposed.who, "me");
  EXPECT_EQ(proposed.run->plan->state, "proposed");
  ASSERT_EQ(proposed.run->plan->steps.size(), 1u);
  EXPECT_EQ(proposed.run->plan->steps[0].name(), "mcp__notes__add");
  EXPECT_EQ(proposed.run->plan->steps[0].what, "Save the reply");
  EXPECT_EQ(proposed.run->plan->evidence.size(), 1u);
  EXPECT_EQ(proposed.run->steps->back().label, "Plan ready · 1 step. Nothing has run.");
  EXPECT_TRUE(model.requests().empty()) << "the drafting launcher was not used";

  tool.play({init, use, used, fakes::FakeClaude::result("## Saved\n- the reply")});
  ASSERT_TRUE(ran("mail", [&] { engine->agentRun("mail"); }));
  const Item shipped = item("mail");
  EXPECT_EQ(shipped.status, "shipped");
  EXPECT_EQ(shipped.who, "agent");
  EXPECT_EQ(shipped.run->plan->state, "done");
  ASSERT_TRUE(shipped.deliverable);
  EXPECT_TRUE(std::filesystem::exists(shipped.deliverable->path));
  EXPECT_EQ(shipped.run->text, "## Saved\n- the reply");

  ASSERT_EQ(planned("other").run->plan->state, "proposed");
  tool.play({init, use, "@sleep 30"});
  engine->agentRun("other");
  ASSERT_TRUE(main.runUntil([&] {
    const Item it = item("other");
    return it.status == "running" && it.run->steps->back().label.starts_with("Started Claude");
  }));
  ASSERT_TRUE(ran("other", [&] { engine->stop("other"); }));
  EXPECT_TRUE(logged("Tidewell engine: agent run stopped"));
  const Item stopped = item("other");
  EXPECT_EQ(stopped.status, "unfinished");
  EXPECT_EQ(stopped.who, "me");
  EXPECT_EQ(stopped.run->stopped, true);
  EXPECT_EQ(stopped.run->plan->state, "cancelled");
  EXPECT_EQ(stopped.run->steps->back().k, "stopped");
  EXPECT_FALSE(stopped.deliverable);
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

// The number of threads of this process.
size_t threads() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

class EngineLinks : public testkit::EngineFixture {};

TEST_F(EngineLinks, AFiledDraftIsShownThroughTheCallersOpenerOnTheMainQueue) {
  const std::filesystem::path vaultDir = support.root() / "Vault";
  std::filesystem::create_directories(vaultDir);
  testkit::ScopedEnv chosen("TIDEWELL_OBSIDIAN_VAULT", vaultDir.string());
  Item mail = testkit::dayItem("mail");
  mail.deliverable = Deliverable{"markdown", "", "Deck attached.", "Deck attached."};
  store.save(testkit::dayFileAt(now, {mail}));
  std::vector<std::string> opened;
  const std::thread::id mainThread = std::this_thread::get_id();
  LiveEngine::Setup withOpener = setup();
  withOpener.openLink = [&](const std::string& uri) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    opened.push_back(uri);
  };
  engine = std::make_unique<LiveEngine>(main, withOpener);
  engine->useCase("undo", "nothing");  // the use cases' queue runs
  UseCases::drain();
  main.run();
  const size_t before = threads();

  engine->useCase("apply", "mail");
  UseCases::drain();
  ASSERT_TRUE(main.runUntil([&] { return !opened.empty(); })) << testing::PrintToString(log());
  const std::string note = store.item("mail")->obsidian.value_or("") + ".md";
  EXPECT_EQ(opened, std::vector<std::string>{Obsidian::openLink(vaultDir / "Tidewell" / note)});
  EXPECT_LE(threads(), before) << "no thread is left to wait for the opener";
}

}  // namespace
}  // namespace tidewell
