#include "actions/agent_stream.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/json_io.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

const std::string kStreamSecret = "sk-ant-api03-Xy9kQ2mN7pL4vR8tB3wZ6cF1hJ5dG0sA";

Date at(int seconds) { return Clock::fromEpochSeconds(1773000000 + seconds); }

AgentPlan plan() {
  return {"running",
          "s",
          {{"notes", "add", "Add the note", "", {}},
           {"notes", "add", "Add another", "", {}},
           {"mail", "send", "Send the reply", "", {}}},
          {},
          std::nullopt};
}

AgentStream stream() {
  return AgentStream({RunStep::make("you", "Approved", {}, {}, {}, "09:00:00", "done")}, plan(),
                     [] { return at(0); });
}

Json assistant(Json blocks) {
  return {{"type", "assistant"}, {"message", {{"content", std::move(blocks)}}}};
}
Json toolUse(const std::string& name, const std::string& id, Json input = Json::object()) {
  return assistant(
      Json::array({{{"type", "tool_use"}, {"name", name}, {"id", id}, {"input", input}}}));
}
Json toolResult(const std::string& id, Json content, bool error = false) {
  return {{"type", "user"},
          {"message",
           {{"content", Json::array({{{"type", "tool_result"},
                                      {"tool_use_id", id},
                                      {"is_error", error},
                                      {"content", std::move(content)}}})}}}};
}

// A recorded executor run: it says what it does, calls two tools, one result
// carrying a credential, and ends well.
TEST(AgentStream, MirrorsARunIntoSteps) {
  AgentStream s = stream();
  std::string clock = Clock::formatter("HH:mm:ss").string(at(0));
  s.handle(Json::parse(R"({"type":"system","subtype":"init"})"));
  s.handle(assistant(Json::array({{{"type", "text"}, {"text", "  \n "}}})));
  s.handle(assistant(Json::array(
      {{{"type", "text"}, {"text", "\n**Filing** the note\nwith key " + kStreamSecret}}})));
  s.handle(toolUse("mcp__notes__add", "t1", {{"title", "Q3 / plan"}, {"token", kStreamSecret}}));
  s.handle(toolUse("mcp__mail__send", "t2"));
  s.handle(toolResult("t1", Json::array({{{"text", "saved"}}, {{"text", "id " + kStreamSecret}}})));
  s.handle(toolResult("t2", "sent", false));
  s.handle(toolResult("nope", "x", true));
  s.handle(Json::parse(R"({"type":"result","subtype":"success","result":"## Done\n- note"})"));

  const auto& steps = s.steps();
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[1].k, "say");
  EXPECT_EQ(steps[1].label, "Filing the note");
  EXPECT_EQ(steps[1].t, clock);
  ASSERT_TRUE(steps[1].detail);
  EXPECT_EQ(steps[1].detail->find("Xy9kQ2mN7pL4"), std::string::npos);
  EXPECT_EQ(steps[2].label, "Add the note");
  EXPECT_EQ(steps[2].app, "mcp__notes__add");
  EXPECT_EQ(steps[2].ref, "t1");
  EXPECT_EQ(steps[2].state, "done");
  EXPECT_EQ(steps[2].detail->rfind("notes · add\n{\"title\":\"Q3 / plan\",\"token\":", 0), 0u);
  EXPECT_EQ(steps[2].detail->find("Xy9kQ2mN7pL4"), std::string::npos);
  EXPECT_EQ(steps[2].out->rfind("saved\nid ", 0), 0u);
  EXPECT_EQ(steps[2].out->find("Xy9kQ2mN7pL4"), std::string::npos);
  EXPECT_EQ(steps[3].label, "Send the reply");
  EXPECT_EQ(steps[3].detail, "mail · send");
  EXPECT_EQ(steps[3].out, "sent");

  EXPECT_TRUE(s.finished());
  EXPECT_EQ(s.tools(), 2);
  EXPECT_EQ(s.toolErrors(), 0);
  EXPECT_EQ(s.lastText(), "## Done\n- note");
  EXPECT_FALSE(s.failure());
  EXPECT_FALSE(s.exceeded());
  EXPECT_EQ(s.problem(), std::nullopt);

  // A tool whose very name carries a credential: neither its step nor the
  // over-limit text shows it.
  s.handle(toolUse("mcp__keys__" + kStreamSecret, "t3"));
  const RunStep& named = s.steps().back();
  for (const std::string& text :
       {named.label, named.detail.value_or(""), named.app.value_or(""), s.exceeded().value_or("")})
    EXPECT_EQ(text.find("Xy9kQ2mN7pL4"), std::string::npos) << text;
  EXPECT_EQ(named.detail.value_or("").rfind("keys · ", 0), 0u);
}

TEST(AgentStream, NamesTheFirstCallBeyondThePlan) {
  AgentStream s = stream();
  s.handle(toolUse("mcp__notes__add", "a"));
  s.handle(toolUse("mcp__notes__add", "b"));
  EXPECT_FALSE(s.exceeded());
  s.handle(toolUse("mcp__notes__add", "c"));
  EXPECT_EQ(s.exceeded(), "notes · add");
  s.handle(toolUse("mcp__mail__send", "d"));
  s.handle(toolUse("mcp__mail__send", "e"));
  EXPECT_EQ(s.exceeded(), "notes · add");
  EXPECT_EQ(s.steps().back().label, "Send the reply");
  EXPECT_EQ(s.problem(), "Stopped: notes · add was called more often than the plan allows.");

  AgentStream other = stream();
  other.handle(assistant(Json::array({{{"type", "tool_use"}, {"id", "x"}}})));
  EXPECT_EQ(other.exceeded(), "tool");
  EXPECT_EQ(other.steps().back().label, "Used tool");
  AgentStream outside = stream();
  outside.handle(toolUse("Bash", "x", {{"command", "rm -rf ~"}}));
  EXPECT_EQ(outside.exceeded(), "Bash");
  EXPECT_EQ(outside.steps().back().detail, "Bash\n{\"command\":\"rm -rf ~\"}");
}

// However many blocks an event holds, the steps stay bounded: the rest of an event
// after a call past the plan's limits does not count, and past the most texts a run
// keeps, a text is only the last one.
TEST(AgentStream, StepsStayBoundedWhateverTheStreamHolds) {
  AgentStream calls = stream();
  Json blocks = Json::array();
  for (int i = 0; i < 10000; ++i)
    blocks.push_back(
        {{"type", "tool_use"}, {"name", "mcp__notes__add"}, {"id", std::to_string(i)}});
  calls.handle(assistant(blocks));
  EXPECT_EQ(calls.exceeded(), "notes · add");
  EXPECT_EQ(calls.steps().size(), 1u + 3u);  // the approval, two calls allowed, the third
  EXPECT_EQ(calls.tools(), 3);

  AgentStream texts = stream();
  blocks = Json::array();
  for (int i = 0; i < 10000; ++i) blocks.push_back({{"type", "text"}, {"text", std::to_string(i)}});
  texts.handle(assistant(blocks));
  texts.handle(assistant(Json::array({{{"type", "text"}, {"text", "last"}}})));
  EXPECT_EQ(texts.steps().size(), 1u + AgentStream::kMaxSays);
  EXPECT_EQ(texts.steps().back().label, std::to_string(AgentStream::kMaxSays - 1));
  EXPECT_EQ(texts.lastText(), "last");
}

TEST(AgentStream, TellsWhatWentWrong) {
  struct Case {
    std::vector<Json> events;
    std::optional<std::string> problem;
    std::optional<std::string> failure;
  };
  Json use = toolUse("mcp__notes__add", "a");
  for (const Case& c : std::vector<Case>{
           {{Json::parse(R"({"type":"result","subtype":"success","result":"ok"})")},
            "Claude made no tool call, so nothing was done.",
            std::nullopt},
           {{use, Json::parse(R"({"type":"result","subtype":"success","permission_denials":[1]})")},
            "Claude was refused 1 tool call that were not in the plan.",
            std::nullopt},
           {{use, Json::parse(R"({"type":"result","permission_denials":[1,2]})")},
            "Claude was refused 2 tool calls that were not in the plan.",
            std::nullopt},
           {{use, toolResult("a", "boom", true), toolResult("a", "again", true)},
            "2 tool calls returned an error.",
            std::nullopt},
           {{use, toolResult("a", "boom", true)}, "1 tool call returned an error.", std::nullopt},
           {{use, Json::parse(R"({"type":"result","is_error":true,"result":""})")},
            std::nullopt,
            "error"},
           {{use, Json::parse(R"({"type":"result","subtype":"error_max_turns","result":""})")},
            std::nullopt,
            "error_max_turns"},
           {{use, Json::parse(R"({"type":"result","subtype":"error_during_execution",)"
                              R"("result":"API down"})")},
            std::nullopt,
            "API down"},
       }) {
    AgentStream s = stream();
    for (const Json& e : c.events) s.handle(e);
    EXPECT_EQ(s.problem(), c.problem) << c.events.back().dump();
    EXPECT_EQ(s.failure(), c.failure) << c.events.back().dump();
  }
}

// A run as the `claude` tool printed it: one call done, one refused by its tool, one
// call the tool itself denied.
TEST(AgentStream, ReadsARecordedRun) {
  AgentStream s({}, plan(), [] { return at(0); });
  std::istringstream lines(
      testkit::readFile(std::string(TIDEWELL_TEST_DIR) + "/fixtures/executor-run.jsonl"));
  for (std::string line; std::getline(lines, line);) s.handle(Json::parse(line));

  std::vector<std::string> shown;
  for (const RunStep& step : s.steps())
    shown.push_back(step.k + ":" + step.state + ":" + step.label);
  EXPECT_EQ(shown, (std::vector<std::string>{"say:done:I'll save the budget note first.",
                                             "tool:done:Add the note", "tool:error:Send the reply",
                                             "say:done:Blocked on the mail step"}));
  EXPECT_EQ(s.steps()[1].out->rfind("Created note https://notes.example/n/42\napi key used: ", 0),
            0u);
  EXPECT_EQ(s.steps()[1].out->find("Xy9kQ2mN7pL4"), std::string::npos);
  EXPECT_EQ(s.steps()[2].detail, "mail · send");
  EXPECT_EQ(s.steps()[2].out, "SMTP server refused the message");
  EXPECT_EQ(s.steps()[3].detail,
            "**Blocked** on the mail step\nThe mail tool returned an error, so I stopped.");
  EXPECT_EQ(s.tools(), 2);
  EXPECT_EQ(s.toolErrors(), 1);
  EXPECT_EQ(s.denials(), 1);
  EXPECT_TRUE(s.finished());
  EXPECT_FALSE(s.failure());
  EXPECT_EQ(
      s.lastText(),
      "- Saved [Q3 budget](https://notes.example/n/42)\n- Mail not sent: the server refused it");
  // A denial outranks a failed call.
  EXPECT_EQ(s.problem(), "Claude was refused 1 tool call that were not in the plan.");
}

}  // namespace
}  // namespace tidewell
