/*
 * Checks what JSONExtract::object takes from a model reply: an object or array that is fenced,
 * wrapped in sentences or bare. Tables pair replies with the parsed JSON they must equal, so
 * spacing does not count. Replies with nothing usable must throw an EngineError quoting their
 * start. The last two tests sit on either side of the search limit of twenty starts.
 */
#include "llm/json_extract.h"

#include <gtest/gtest.h>

#include "common/engine_error.h"
#include "common/json_io.h"

namespace tidewell {
namespace {

TEST(JSONExtract, FindsTheValueTheModelMeant) {
  struct Case {
    const char* name;
    std::string reply;
    const char* expected;
  } cases[] = {
      {"fence labelled json", "```json\n{\"a\": 1}\n```", R"({"a":1})"},
      {"fence without label around an array", "Here:\n```\n[1, 2]\n```\nDone.", "[1,2]"},
      {"fence with another label", "```javascript\n{\"a\": 1}\n```", R"({"a":1})"},
      {"only the first fence counts", "```json\n{\"a\": 1}\n```\n```json\n{\"b\": 2}\n```",
       R"({"a":1})"},
      {"sentences around an object", "Sure! {\"items\": []} Hope it helps.", R"({"items":[]})"},
      {"a bare array", "[{\"x\": true}]", R"([{"x":true}])"},
      {"two objects: the first balanced one", "{\"a\": 1} and then {\"b\": 2}", R"({"a":1})"},
      {"braces inside strings are not counted", "{\"a\": \"}\"} text {\"b\": 2}", R"({"a":"}"})"},
      {"an escaped quote before a brace", R"({"a": "x\"}"} more {"b": 2})", R"({"a":"x\"}"})"},
      {"a nested start after a failed candidate", "{ not json {\"ok\": 1} tail } end {\"z\": 0}",
       R"({"ok":1})"},
      {"an unclosed fence is plain text", "```json {\"a\": 1}", R"({"a":1})"},
      {"non-ASCII text", "Voilà : {\"titre\": \"Réunion — café\"} ✓",
       R"({"titre":"Réunion — café"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JSONExtract::object(c.reply), Json::parse(c.expected));
  }
}

TEST(JSONExtract, RejectsRepliesWithoutJSONWithTheirStart) {
  std::string twentyBad;
  // Each {bad} has balanced braces but is not JSON, so it uses up one start.
  for (int i = 0; i < 20; ++i) twentyBad += "{bad} ";
  // The é takes two bytes in UTF-8, so the expected 200 characters are 201 bytes; a cut by bytes
  // would lose one x.
  std::string longProse = "é" + std::string(300, 'x');
  // The brackets balance, so depth alone makes this reply unusable; it must end in an EngineError,
  // not a stack overflow.
  const std::string deep =
      "{\"items\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  struct Case {
    const char* name;
    std::string reply;
    std::string message;
  } cases[] = {
      {"empty", "", ""},
      {"an opening bracket alone", "[1, 2", "[1, 2"},
      {"a top-level scalar", "42", "42"},
      {"the first good object is the 21st start", twentyBad + "{\"a\": 1} x]",
       twentyBad + "{\"a\": 1} x]"},
      {"cut to 200 characters", longProse, "é" + std::string(199, 'x')},
      {"nested a million levels deep", deep, deep.substr(0, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      JSONExtract::object(c.reply);
      // Without this, a reply that yields a value would skip the catch block and the row would
      // pass.
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), EngineError::Kind::badOutput);
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.description(), "Unparseable model output: " + c.message);
    }
  }
}

TEST(JSONExtract, TheTwentiethStartIsStillTried) {
  std::string nineteenBad;
  for (int i = 0; i < 19; ++i) nineteenBad += "{bad} ";
  // Nineteen failures make the good object the 20th start; with one more {bad}, as in the table
  // above, it is rejected.
  EXPECT_EQ(JSONExtract::object(nineteenBad + "{\"a\": 1} x]"), Json::parse(R"({"a":1})"));
}

}  // namespace
}  // namespace tidewell
