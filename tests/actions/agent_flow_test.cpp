#include "actions/agent_flow.h"

#include <gtest/gtest.h>

#include <thread>

#include "actions/agent_error.h"
#include "actions/agent_prompts.h"
#include "agent_test_words.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "fakes/fake_claude.h"
#include "fakes/scripted_llm.h"
#include "llm/tool_scope.h"
#include "search/search_index.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeClaude;
using Strings = std::vector<std::string>;

const std::string kSecret = "sk-ant-api03-Xy9kQ2mN7pL4vR8tB3wZ6cF1hJ5dG0sA";
const std::string kInit =
    R"({"type":"system","subtype":"init","tools":["Bash","mcp__notes__add","mcp__notes__find",)"
    R"("mcp__mail__send"],"mcp_servers":[{"name":"notes","status":"connected"},)"
    R"({"name":"mail","status":"connected"},{"name":"cal","status":"pending"}]})";

// The day file as steps "k:state:label", with status, who and progress, at one moment.
struct Snapshot {
  Strings steps;
  std::string status, who;
  double progress = -1;
};

Snapshot snapshotOf(const TodayStore& store, const std::string& id) {
  Snapshot s;
  std::optional<Item> item = store.item(id);
  if (!item) return s;
  s.status = item->status;
  s.who = item->who;
  if (!item->run) return s;
  s.progress = item->run->progress;
  for (const RunStep& step : item->run->steps.value_or(std::vector<RunStep>{}))
    s.steps.push_back(step.k + ":" + step.state + ":" + step.label);
  return s;
}

// A planner that records the day file when it is asked, then answers as scripted.
class WatchingPlanner : public LLMBackend {
 public:
  WatchingPlanner(const TodayStore& store, std::string id, std::function<void()> during = {})
      : store_(store), id_(std::move(id)), during_(std::move(during)) {}
  std::string name() const override { return "fake:planner"; }
  std::string complete(const std::string& system, const std::string& prompt, const Budget& budget,
                       const OnText& onText, std::stop_token stop) const override {
    seen = snapshotOf(store_, id_);
    if (during_) during_();
    return script.complete(system, prompt, budget, onText, stop);
  }
  fakes::ScriptedLLM script;
  mutable Snapshot seen;

 private:
  const TodayStore& store_;
  std::string id_;
  std::function<void()> during_;
};

Evidence ev(int64_t frame, std::string t, std::string quote) {
  return {frame, std::move(t), "Mail", std::move(quote), std::nullopt, std::nullopt};
}

struct AgentFlowTest : ::testing::Test {
  testkit::TempSupport support;
  TodayStore store{support / "today.json"};
  SearchIndex index{(support / "index.sqlite").string()};
  testkit::TempDir out;
  testkit::ScopedEnv deliverables{"TIDEWELL_DELIVERABLES_DIR", out.path().string()};
  testkit::ScopedEnv zone{"TZ", "UTC"};
  FakeClaude tool;
  ToolScope scope{tool.folder()};
  Date now = *Clock::local("2026-03-04", "10:00");
  NowFn clock = [this] { return now; };
  Config config;
  Item item;
  Strings logged;

  void SetUp() override {
    config.agent_mode = true;
    item.id = "i1";
    item.status = "unfinished";
    item.who = "me";
    item.kind = ItemKind::email;
    item.title = "Send budget to Lea";
    item.step = "Attach the sheet";
    item.evidence = {ev(11, "09:10", "budget v2 <attached>"), ev(12, "09:40", "Lea: please")};
    tidewell::Run earlier;
    earlier.text = "old draft";
    item.run = earlier;
    item.deliverable = Deliverable{"markdown", "/old.md", "old", "old"};
  }

  void writeDay() {
    TodayFile f = TodayFile::empty("ok", std::nullopt, {}, std::nullopt, now);
    f.items = {item};
    store.save(f);
  }
  std::string dayBytes() const { return testkit::readFile(support / "today.json"); }
  Item stored() const { return *store.item(item.id); }
  Snapshot snapshot(const std::string& id) const { return snapshotOf(store, id); }

  AgentFlow flow(std::shared_ptr<const LLMBackend> planner = nullptr) {
    AgentFlow f(store, index, config, testWords(), clock);
    f.log = [this](const std::string& line) { logged.push_back(line); };
    f.planner = std::move(planner);
    return f;
  }
};

// ---- Planning

TEST_F(AgentFlowTest, PlansWithTheConnectedToolsAndWaitsForApproval) {
  writeDay();
  tool.play({"not json", kInit, "@sleep 3600"});
  auto planner = std::make_shared<WatchingPlanner>(store, item.id);
  planner->script.reply(
      "Sure:\n```json\n"
      R"({"summary":"Send the sheet.","steps":[{"server":"notes","tool":"add","what":"Save it",)"
      R"("why":"asked","evidence_ids":["E1","E3"]},{"server":"notes","tool":"delete","what":"x"},)"
      R"({"server":"keys","tool":")" +
      kSecret + R"(","what":"y"}]})" + "\n```");
  Snapshot atLookup;
  Strings terms;
  AgentFlow f = flow(planner);
  f.lookup = [&](const std::string& term) {
    if (terms.empty()) atLookup = snapshot(item.id);
    terms.push_back(term);
    return terms.size() == 1 ? std::vector<AgentHit>{{"7", "08:00", "Slack", "w", "ok"}}
                             : std::vector<AgentHit>{};
  };

  Item planned = f.plan(item.id, "  please hurry\n");

  EXPECT_EQ(atLookup.steps, (Strings{"you:done:Agent · Send budget to Lea",
                                     "read:done:Read the 09:40 capture · Mail",
                                     "read:done:Read the 09:10 capture · Mail",
                                     "context:active:Looking through your history…"}));
  EXPECT_EQ(atLookup.status, "running");
  EXPECT_EQ(atLookup.who, "agent");
  EXPECT_EQ(atLookup.progress, 0.02);

  EXPECT_EQ(planner->seen.steps.size(), 7u);
  EXPECT_EQ(planner->seen.steps[3], "context:done:Remembered 1 passage in 4 lookups");
  EXPECT_EQ(planner->seen.steps[4], "tool:done:2 connected tool sets, 3 tools");
  EXPECT_EQ(planner->seen.steps[5], "sent:done:Asked Claude for a plan, with no tools");
  EXPECT_EQ(planner->seen.steps[6], "write:active:Planning…");
  EXPECT_EQ(planner->seen.progress, 0.3);

  auto calls = planner->script.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].system, AgentPrompts::planSystem());
  EXPECT_EQ(calls[0].maxTokens, 2000);
  EXPECT_NE(calls[0].prompt.find("<tools>\n- mail: send\n- notes: add, find\n</tools>"),
            std::string::npos);
  EXPECT_NE(calls[0].prompt.find("Added by the person: please hurry\n</task>"), std::string::npos);
  EXPECT_NE(calls[0].prompt.find("[E1] 09:10 · Mail: \"budget v2 ‹attached›\"\n"
                                 "[E2] 09:40 · Mail: \"Lea: please\"\n[E3] 08:00 · Slack: \"ok\""),
            std::string::npos);
  EXPECT_EQ(tool.args(),
            (Strings{"-p", "--model", config.modelID(), "--output-format", "stream-json",
                     "--verbose", "--tools", "", "--no-session-persistence"}));

  Item s = stored();
  EXPECT_EQ(s, planned);
  EXPECT_EQ(s.status, "unfinished");
  EXPECT_EQ(s.who, "me");
  EXPECT_FALSE(s.deliverable);
  EXPECT_FALSE(s.run->text);
  EXPECT_EQ(s.run->progress, 0.4);
  EXPECT_EQ(s.run->via, "cli");
  EXPECT_EQ(s.run->started, "10:00");
  EXPECT_EQ(s.run->prompt, calls[0].prompt);
  EXPECT_EQ(s.run->steps->front().detail, "please hurry");
  EXPECT_EQ(s.run->steps->at(4).detail, "Not ready: cal");
  const RunStep& last = s.run->steps->back();
  EXPECT_EQ(last.label, "Plan ready · 1 step. Nothing has run.");
  EXPECT_EQ(last.detail, "Left out (not in your tools): notes · delete, keys · sk-ant-[hidden]");
  // A refused tool name that carries a credential is hidden wherever it is written.
  EXPECT_EQ(dayBytes().find("Xy9kQ2mN7pL4"), std::string::npos);
  ASSERT_TRUE(s.run->plan);
  EXPECT_EQ(s.run->plan->state, "proposed");
  EXPECT_EQ(s.run->plan->evidence.size(), 2u);
  EXPECT_EQ(logged, (Strings{"agent: remembered 1 in 4 lookups (done)"}));
}

TEST_F(AgentFlowTest, ChecksBeforeWritingAnything) {
  writeDay();
  const std::string before = dayBytes();
  struct Case {
    std::string name;
    std::function<void(Item&)> run;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"agent mode off",
            [&](Item&) {
              config.agent_mode = false;
              flow().plan(item.id, std::nullopt);
            },
            "Agent mode is off."},
           {"no such item", [&](Item&) { flow().plan("nope", std::nullopt); },
            "Not found: item nope"},
           {"no approved plan", [&](Item&) { flow().execute(item.id); },
            "There is no approved plan to run."},
       }) {
    config.agent_mode = true;
    Item ignored;
    try {
      c.run(ignored);
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
    EXPECT_EQ(dayBytes(), before) << c.name;
  }
  if (!ToolScope::systemHasTool()) {
    ToolScope none;
    EXPECT_THROW(flow().plan(item.id, std::nullopt), EngineError);
    EXPECT_EQ(dayBytes(), before);
  }
  EXPECT_FALSE(tool.ran());
}

TEST_F(AgentFlowTest, AFailedOrStoppedPlanningIsWrittenIntoTheItem) {
  struct Case {
    std::string name;
    std::vector<std::string> tool;
    std::string reply;
    bool stop;
    std::string last;
    std::optional<std::string> error;
    double progress;
  };
  const std::string noTools = R"({"type":"system","subtype":"init","tools":["Bash"]})";
  for (const Case& c : std::vector<Case>{
           {"prose",
            {kInit},
            "I cannot plan this.",
            false,
            "error:error:Couldn’t make a plan",
            "The plan was not valid JSON: no JSON found",
            0.3},
           {"no tools",
            {noTools},
            "",
            false,
            "error:error:Couldn’t make a plan",
            "No MCP server is connected in your Claude Code config.",
            0.02},
           {"stopped",
            {kInit},
            R"({"steps":[]})",
            true,
            "stopped:done:Stopped. Nothing was done.",
            std::nullopt,
            0.3},
       }) {
    writeDay();
    tool.play(c.tool);
    std::stop_source stop;
    auto planner = std::make_shared<WatchingPlanner>(store, item.id, [&] {
      if (c.stop) stop.request_stop();
    });
    if (!c.reply.empty()) planner->script.reply(c.reply);
    AgentFlow f = flow(planner);
    f.lookup = [](const std::string&) { return std::vector<AgentHit>{}; };
    if (c.stop)
      EXPECT_THROW(f.plan(item.id, std::nullopt, stop.get_token()), Cancelled) << c.name;
    else
      EXPECT_ANY_THROW(f.plan(item.id, std::nullopt, stop.get_token())) << c.name;

    Item s = stored();
    Snapshot shot = snapshot(item.id);
    EXPECT_EQ(shot.steps.back(), c.last) << c.name;
    EXPECT_EQ(s.run->error, c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(s.run->steps->back().detail, c.error);
    }
    EXPECT_EQ(s.run->stopped, c.stop ? std::optional<bool>(true) : std::nullopt) << c.name;
    EXPECT_EQ(s.run->progress, c.progress) << c.name;
    EXPECT_EQ(s.run->ended, "10:00:00");
    EXPECT_FALSE(s.run->plan);
    EXPECT_EQ(s.status, "unfinished");
    EXPECT_EQ(s.who, "me");
  }
}

// ---- Execution

struct AgentExecuteTest : AgentFlowTest {
  AgentPlan plan{"proposed",
                 "Save and send.",
                 {{"notes", "add", "Save the note", "asked", {"E1"}},
                  {"mail", "send", "Send the reply", "", {}}},
                 {{"E1", "09:10", "Mail", "budget v2", 11}},
                 std::nullopt};

  void SetUp() override {
    AgentFlowTest::SetUp();
    item.deliverable.reset();
    tidewell::Run run;
    run.progress = 0.4;
    run.steps = {RunStep::make("plan", "Plan ready · 2 steps. Nothing has run.", {}, {}, {},
                               "09:59:00", "done")};
    run.plan = plan;
    item.run = run;
    writeDay();
  }

  static std::string use(const std::string& name, const std::string& id) {
    return Json{{"type", "assistant"},
                {"message",
                 {{"content", Json::array({{{"type", "tool_use"},
                                            {"name", name},
                                            {"id", id},
                                            {"input", {{"title", "Budget"}}}}})}}}}
        .dump();
  }
  static std::string done(const std::string& id, const std::string& text) {
    return Json{
        {"type", "user"},
        {"message",
         {{"content",
           Json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", text}}})}}}}
        .dump();
  }
  static std::string result(const std::string& text) {
    return Json{{"type", "result"}, {"subtype", "success"}, {"result", text}}.dump();
  }

  std::string failure(std::stop_token stop = {}, double timeout = AgentFlow::executorTimeout) {
    AgentFlow f = flow();
    f.timeout = timeout;
    try {
      f.execute(item.id, stop);
    } catch (const Cancelled&) {
      return "(cancelled)";
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(AgentExecuteTest, RunsTheApprovedPlanAndSavesTheReport) {
  tool.play({kInit, use("mcp__notes__add", "t1"), done("t1", "saved, token " + kSecret),
             use("mcp__mail__send", "t2"), done("t2", "sent"),
             result("## Done\n- [Note](https://notes.example/1)\n- key " + kSecret)});
  Item s = flow().execute(item.id);

  EXPECT_EQ(s, stored());
  EXPECT_EQ(s.status, "shipped");
  EXPECT_EQ(s.who, "agent");
  EXPECT_EQ(s.run->progress, 1.0);
  EXPECT_EQ(s.run->plan->state, "done");
  EXPECT_EQ(s.run->ended, "10:00:00");
  EXPECT_EQ(snapshot(item.id).steps,
            (Strings{"plan:done:Plan ready · 2 steps. Nothing has run.",
                     "you:done:Approved the plan · 2 steps",
                     "sent:done:Started Claude with 2 tools allowed", "tool:done:Save the note",
                     "tool:done:Send the reply", "saved:done:2 tool calls made · summary saved"}));
  EXPECT_EQ(s.run->steps->at(2).detail, "mcp__mail__send\nmcp__notes__add");

  const std::filesystem::path report = out / "2026-03-04" / "i1.md";
  EXPECT_EQ(s.run->steps->back().detail, report.string());
  const std::string written = testkit::readFile(report);
  EXPECT_EQ(written.rfind("## Done\n- [Note](https://notes.example/1)\n- key ", 0), 0u);
  EXPECT_TRUE(written.ends_with(
      "\n\n---\n_Tidewell · agent run · Send budget to Lea · done with the tools of the plan you "
      "approved._\n"));
  ASSERT_TRUE(s.deliverable);
  EXPECT_EQ(s.deliverable->path, report.string());
  EXPECT_EQ(s.deliverable->markdown.value_or("") + AgentFlow::reportTrailer(s), written);
  EXPECT_EQ(s.run->text, s.deliverable->markdown);
  // No credential the tools printed reaches the day file or the report.
  EXPECT_EQ(dayBytes().find("Xy9kQ2mN7pL4"), std::string::npos);
  EXPECT_EQ(written.find("Xy9kQ2mN7pL4"), std::string::npos);

  AgentPlan running = plan;
  running.state = "running";
  EXPECT_EQ(tool.input(), AgentPrompts::execute(running, AgentFlow::task(item, std::nullopt, now)));
  EXPECT_EQ(tool.args(), AgentTools::executorArguments(
                             config.modelID(), AgentPrompts::executeSystem(),
                             {"mcp__mail__send", "mcp__notes__add"},
                             {"mcp__mail__send", "mcp__notes__add", "mcp__notes__find"},
                             {"notes", "mail", "cal"}, 30));
  EXPECT_EQ(tool.args()[11],
            "Bash,Edit,Write,MultiEdit,NotebookEdit,WebFetch,WebSearch,Task,mcp__cal,"
            "mcp__notes__find");
  EXPECT_EQ(logged, (Strings{"agent: executed 2 tool calls in 0 s"}));
}

// While the tools work the day file is written at most once per 0.25 s, and the end
// of the stream always. The clock moves 0.06 s at each reading once the executor
// runs; a call's start reads it twice (its step's time and the write check), any
// other event once.
TEST_F(AgentExecuteTest, WritesWhileStreamingAtMostOncePerQuarterSecond) {
  tool.play({kInit, use("mcp__notes__add", "t1"), done("t1", "saved"), use("mcp__mail__send", "t2"),
             done("t2", "sent"), result("## Done")});
  std::vector<Strings> seen;  // each new state of the steps in the day file, as the clock saw it
  Date at = now;
  AgentFlow f(store, index, config, testWords(), [&] {
    if (!tool.ran()) return at;
    at += std::chrono::milliseconds(60);
    Strings steps = snapshot(item.id).steps;
    if (seen.empty() || seen.back() != steps) seen.push_back(steps);
    return at;
  });
  f.catalog = AgentCatalog::parse(kInit);
  f.execute(item.id);

  Strings state{"plan:done:Plan ready · 2 steps. Nothing has run.",
                "you:done:Approved the plan · 2 steps"};
  std::vector<Strings> expected{state};
  // The first event is written at once (0.06 s).
  state.push_back("sent:done:Started Claude with 2 tools allowed");
  expected.push_back(state);
  // The first call starts (0.18 s) and ends (0.24 s) within the gap: neither is written.
  // The second call's start (0.36 s) is past it: written with the first call's end.
  state.push_back("tool:done:Save the note");
  state.push_back("tool:active:Send the reply");
  expected.push_back(state);
  // Its end (0.42 s) falls within the gap again; the stream's end (0.48 s) is written
  // all the same.
  state.back() = "tool:done:Send the reply";
  expected.push_back(state);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(stored().status, "shipped");
}

// The tool would run for an hour after the call beyond the plan.
TEST_F(AgentExecuteTest, ACallBeyondThePlanStopsTheRunAtOnce) {
  tool.play({kInit, use("mcp__notes__add", "t1"), use("mcp__notes__add", "t2"), "@sleep 3600"});
  const std::string text = "Stopped: notes · add was called more often than the plan allows.";
  EXPECT_EQ(failure(), text);
  Item s = stored();
  EXPECT_EQ(s.status, "unfinished");
  EXPECT_EQ(s.who, "me");
  EXPECT_EQ(s.run->error, text);
  EXPECT_EQ(s.run->plan->state, "failed");
  EXPECT_EQ(snapshot(item.id).steps.back(), "error:error:The plan didn’t finish");
  EXPECT_EQ(s.run->steps->back().detail,
            text + " One call beyond the approved count may already have started.");
  EXPECT_FALSE(std::filesystem::exists(out / "2026-03-04" / "i1.md"));
}

TEST_F(AgentExecuteTest, EndsThatAreNotASuccess) {
  struct Case {
    std::string name;
    std::vector<std::string> script;
    double timeout;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"time-out",
            {kInit, "@sleep 3600"},
            1,
            "Timed out after 1 s: the tools did not answer. The process was stopped."},
           {"no call",
            {kInit, result("All done")},
            600,
            "Claude made no tool call, so nothing was done."},
           {"crash",
            {kInit, use("mcp__notes__add", "t1"), "@stderr boom", "@exit 2"},
            600,
            "claude exited 2: boom\n"},
           {"tool gone",
            {R"({"type":"system","subtype":"init","tools":["mcp__notes__add"],"mcp_servers":[]})"},
            600,
            "Nothing in the plan could be done with your connected tools."},
       }) {
    writeDay();
    tool.play(c.script);
    EXPECT_EQ(failure({}, c.timeout), c.error) << c.name;
    Item s = stored();
    EXPECT_EQ(s.run->error, c.error) << c.name;
    EXPECT_EQ(s.run->plan->state, "failed") << c.name;
    EXPECT_EQ(s.status, "unfinished");
  }

  // A stop while the tools work.
  writeDay();
  tool.play({kInit, use("mcp__notes__add", "t1"), "@sleep 3600"});
  std::stop_source stop;
  std::jthread stopper([&] {
    // The executor runs once the day file shows its start.
    while (snapshot(item.id).steps.size() < 3)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  EXPECT_EQ(failure(stop.get_token()), "(cancelled)");
  Item s = stored();
  Strings steps = snapshot(item.id).steps;
  EXPECT_EQ(Strings(steps.end() - 3, steps.end()),
            (Strings{"you:done:Approved the plan · 2 steps",
                     "sent:done:Started Claude with 2 tools allowed",
                     "stopped:done:Stopped. Tool calls already made are not undone."}));
  EXPECT_EQ(s.run->stopped, true);
  EXPECT_FALSE(s.run->error);
  EXPECT_EQ(s.run->plan->state, "cancelled");
  EXPECT_EQ(s.who, "me");
}

TEST_F(AgentExecuteTest, AnIdThatCannotNameAFileFailsTheRun) {
  item.id = "../escape";
  writeDay();
  tool.play({kInit, use("mcp__notes__add", "t1"), use("mcp__mail__send", "t2"), result("ok")});
  EXPECT_NE(failure().find("not a usable file name"), std::string::npos);
  Item s = stored();
  EXPECT_EQ(s.status, "unfinished");
  EXPECT_EQ(s.run->plan->state, "failed");
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace tidewell
