/*
 * Checks the text a session is shown with and the search for its transcript on disk. The text
 * tests call static functions on literals, so they need no setup and can run in any order. The
 * search tests build a throwaway home folder, point HOME at it, and add files one at a time, so
 * that the winning path shows which place ranks higher. Inside such a test the order of the files
 * matters, since later expectations rest on what was put before.
 */
#include <gtest/gtest.h>

#include "actions/session_tail.h"
#include "common/json_io.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempDir;

TEST(SessionTailText, CutTrimsAndEndsWithAnEllipsis) {
  // The limit counts characters after trimming, and the ellipsis takes one of them: "abc" fits in
  // 3 untouched, while "abcdef" at 4 keeps three letters plus the ellipsis. The accented case is
  // ten bytes long, so a cut counted in bytes would fail it.
  EXPECT_EQ(SessionTail::cut("  abc \n", 3), "abc");
  EXPECT_EQ(SessionTail::cut("abcdef", 4), "abc…");
  EXPECT_EQ(SessionTail::cut("ééééé", 3), "éé…");
}

TEST(SessionTailText, ResultTextTakesTextsOnly) {
  auto value = [](const char* json) { return Json::parse(json); };
  EXPECT_EQ(SessionTail::resultText(nullptr), "");
  auto text = value(R"("plain")");
  EXPECT_EQ(SessionTail::resultText(&text), "plain");
  // A block counts by its "text" field: the one without a "type" is taken, and the image, which
  // has no text, adds no blank line.
  auto blocks = value(R"([{"type":"text","text":"one"},{"type":"image"},{"text":"two"}])");
  EXPECT_EQ(SessionTail::resultText(&blocks), "one\ntwo");
  // One element that is not an object voids the whole list, even the good block before it.
  auto mixed = value(R"([{"text":"one"}, 3])");
  EXPECT_EQ(SessionTail::resultText(&mixed), "");
  auto number = value("42");
  EXPECT_EQ(SessionTail::resultText(&number), "");
}

TEST(SessionTailText, DescribeTellsEachToolInOneLine) {
  struct Case {
    std::string name;
    const char* input;
    std::string label;
    std::optional<std::string> detail;
  };
  // A field that is empty or of the wrong type counts as absent: the empty description gives "Ran
  // a command", and the numeric path gives "Wrote a file" with no detail. For "mcp__" names the
  // prefix goes and each further "__" becomes a separator, while a single underscore stays, as in
  // "create_issue". Tool names match by exact case, so "bash" gets the generic label.
  const std::vector<Case> cases = {
      {"Bash", R"({"description":"List files","command":"ls -la"})", "List files", "ls -la"},
      {"Bash", R"({"description":"","command":"ls"})", "Ran a command", "ls"},
      {"Bash", R"({})", "Ran a command", std::nullopt},
      {"Read", R"({"file_path":"/a/b/notes.md"})", "Read notes.md", "/a/b/notes.md"},
      {"Read", R"({})", "Read a file", std::nullopt},
      {"MultiEdit", R"({"file_path":"/x/y.cpp"})", "Edited y.cpp", "/x/y.cpp"},
      {"Write", R"({"file_path":7})", "Wrote a file", std::nullopt},
      {"Grep", R"({"pattern":"TODO","path":"src"})", "Searched for “TODO”", "src"},
      {"Grep", R"({})", "Searched for “”", std::nullopt},
      {"Glob", R"({})", "Looked for files", std::nullopt},
      {"WebFetch", R"({"url":"https://e.org"})", "Opened a web page", "https://e.org"},
      {"WebSearch", R"({"query":"weather"})", "Searched the web for “weather”", std::nullopt},
      {"Agent", R"({"description":"check tests"})", "Asked a helper agent: check tests",
       std::nullopt},
      {"TodoWrite", R"({})", "Updated its to-do list", std::nullopt},
      {"mcp__linear__create_issue", R"({})", "Used linear · create_issue", std::nullopt},
      {"mcp__", R"({})", "Used ", std::nullopt},
      {"mcp__solo", R"({})", "Used solo", std::nullopt},
      {"mcp__srv__a__b", R"({})", "Used srv · a · b", std::nullopt},
      {"bash", R"({})", "Used bash", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.input);
    auto [label, detail] = SessionTail::describe(c.name, Json::parse(c.input));
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(detail, c.detail);
  }
  // Both parts are bounded, ellipsis included: the label at 120 characters (119 + 1) and the
  // detail at 400 (399 + 1).
  auto [label, detail] = SessionTail::describe(
      "Bash", Json{{"description", std::string(200, 'd')}, {"command", std::string(500, 'c')}});
  EXPECT_EQ(label, std::string(119, 'd') + "…");
  EXPECT_EQ(detail, std::string(399, 'c') + "…");
}

TEST(SessionTailText, ProjectNameKeepsLettersAndDigitsOfAnyScript) {
  EXPECT_EQ(SessionTail::projectName("/home/léa/my_proj.v2 x"), "-home-léa-my-proj-v2-x");
  EXPECT_EQ(SessionTail::projectName("/tmp/東京1"), "-tmp-東京1");
}

// The member order matters: HOME takes its value from the home folder, which must therefore be
// built first.
struct TranscriptSearch : ::testing::Test {
  TempDir home;
  ScopedEnv h{"HOME", home.path().string()};
  std::string session = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

  std::filesystem::path put(const std::string& relative) {
    auto path = home / relative;
    testkit::writeFile(path, "{}\n");
    return path;
  }
};

TEST_F(TranscriptSearch, FindsTheProjectFolderFirstThenAnyProjectOfAnyRoot) {
  EXPECT_FALSE(SessionTail::findTranscript(session, "/work/app", std::nullopt));
  // From here each new file outranks the ones before it, which all stay in place; swapping two
  // steps would make an expectation fail. This first one sits in a project folder of another name
  // and is found only as a last resort.
  auto elsewhere = put(".claude-work/projects/renamed/" + session + ".jsonl");
  EXPECT_EQ(SessionTail::findTranscript(session, "/work/app", std::nullopt), elsewhere);
  auto exact = put(".claude-work/projects/-work-app/" + session + ".jsonl");
  EXPECT_EQ(SessionTail::findTranscript(session, "/work/app", std::nullopt), exact);
  auto configured = put("conf/projects/-work-app/" + session + ".jsonl");
  EXPECT_EQ(SessionTail::findTranscript(session, "/work/app", "~/conf"), configured);
  auto main = put(".claude/projects/-work-app/" + session + ".jsonl");
  EXPECT_EQ(SessionTail::findTranscript(session, "/work/app", std::nullopt), main);
}

TEST_F(TranscriptSearch, SkipsJsonEntriesAndSessionIdsThatAreNoFileName) {
  // The folder name begins like a session root, and the path below it is complete, so it is the
  // ".json" in the name that keeps it out.
  put(".claude.json.d/projects/p/" + session + ".jsonl");
  EXPECT_FALSE(SessionTail::findTranscript(session, "/w", std::nullopt));
  // This is the file that "../x" would name from inside a project folder; with it in place, the id
  // itself has to be refused.
  put(".claude/projects/x.jsonl");
  EXPECT_FALSE(SessionTail::findTranscript("../x", "/w", std::nullopt));
  EXPECT_FALSE(SessionTail::findTranscript("", "/w", std::nullopt));
}

}  // namespace
}  // namespace tidewell
