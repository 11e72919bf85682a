/*
 * Compares the texts that Prompts builds for detection, verification and launch with stored files
 * in the test folder's golden directory, character for character. Golden timelines also serve as
 * input, so a detection check runs from one golden file through the builder to another. Short
 * made-up inputs and substring searches cover rules that a whole-text comparison would not spell
 * out, such as when the thread rules appear. A deliberate change of wording in a prompt needs the
 * matching golden files changed along with it.
 */
#include "detector/prompts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/temp_support.h"

namespace tidewell {
namespace {

// The check is non-fatal: an empty text is reported with its path, and the caller's comparison
// still runs against it.
std::string golden(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(TIDEWELL_TEST_DIR) / "golden" / name;
  std::string text = testkit::readFile(path);
  EXPECT_FALSE(text.empty()) << "missing golden file " << path;
  return text;
}

TEST(Prompts, DetectionPromptMatchesItsGoldenFiles) {
  EXPECT_EQ(Prompts::detect(golden("timeline-plain.txt"), "13:40–16:40 (2026-03-02)", "16:40", {}),
            golden("detect-plain.txt"));
  EXPECT_EQ(Prompts::detect(golden("timeline-thread.txt"), "08:00–11:00 (2026-03-03)", "11:00",
                            {{1, "Send Q3 numbers to Anna", "You promised Anna the Q3 numbers."},
                             {2, "Finish Contoso renewal draft",
                              "You started a renewal reply to Tom and left it unfinished."}}),
            golden("detect-thread-earlier.txt"));
}

TEST(Prompts, ThreadRulesComeWithAnyThreadMarkAndChatRulesAlways) {
  // Without the mark the slot for the thread rules stays empty, so the line break after the chat
  // rules meets the two before the timeline tag, which gives three in a row.
  const std::string plain = Prompts::detect("f1 09:00 | nothing tagged here", "w", "n", {});
  EXPECT_EQ(plain.find(Prompts::threadRules()), std::string::npos);
  EXPECT_NE(plain.find(Prompts::chatRules() + "\n\n\n<timeline>\n"), std::string::npos);

  // A captured line that happens to carry the mark is enough.
  const std::string echoed =
      Prompts::detect("f1 09:00 | pasted: Slack · THREAD · seen", "w", "n", {});
  EXPECT_NE(echoed.find(Prompts::chatRules() + "\n" + Prompts::threadRules() + "\n\n<timeline>"),
            std::string::npos);
  // The mark has to match exactly: a second space after the dot, or lower-case letters, leaves the
  // thread rules out.
  EXPECT_EQ(Prompts::detect("a ·  THREAD b", "w", "n", {}).find(Prompts::threadRules()),
            std::string::npos);
  EXPECT_EQ(Prompts::detect("a · thread b", "w", "n", {}).find(Prompts::threadRules()),
            std::string::npos);

  EXPECT_TRUE(plain.ends_with("never infer anything from it."));
}

TEST(Prompts, VerifyPromptMatchesItsGoldenFile) {
  const std::string one =
      Prompts::verify({{4, "You left it.", "[A · B · seen 09:00–09:10]\n09:01 | x"}});
  EXPECT_NE(one.find("### item 4\nsay: You left it.\n<evidence>\n[A · B · seen "
                     "09:00–09:10]\n09:01 | x\n</evidence>\n\nReturn ONLY JSON:"),
            std::string::npos);
  // Searching again from one past the first hit shows that a single input item yields a single
  // section.
  EXPECT_EQ(one.find("### item", one.find("### item") + 1), std::string::npos);
  // The third item carries no evidence text, so the golden file also fixes how an empty evidence
  // block is written.
  EXPECT_EQ(
      Prompts::verify(
          {{1, "You left the retry of the second reader unfinished.",
            "[Code · tidewell — detector.cpp · seen 14:05–14:40]\n14:20 | TODO: finish the second "
            "reader retry"},
           {2, "Anna asked for the Q3 numbers before Friday.",
            "[Slack · Anna Berg (DM) · THREAD · seen 09:10–09:25]\n09:11 FROM Anna Berg | Could "
            "you send me the Q3 numbers before Friday?\n09:14 YOU | I'll pull them together this "
            "afternoon"},
           {3, "You started a renewal reply to Tom.", ""}}),
      golden("verify-three.txt"));
}

TEST(Prompts, LaunchPromptOfEveryKindMatchesItsGoldenFile) {
  const std::string context =
      "[Mail · Re: Contoso renewal · seen 09:30–09:41]\n09:31 | Draft: Hi Tom, attached is the "
      "renewal [unfinished]";
  // File names follow the kind's raw value, so a kind added to ItemKinds::all fails here until it
  // has its own golden file.
  for (ItemKind kind : ItemKinds::all) {
    const std::string name = "launch-" + std::string(ItemKinds::rawValue(kind)) + ".txt";
    EXPECT_EQ(Prompts::launch(kind, "Finish Contoso renewal draft",
                              "Write the rest of the reply to Tom.", context),
              golden(name))
        << name;
  }
  EXPECT_EQ(Prompts::launch(ItemKind::email, "Reply to Tom", "", ""), golden("launch-empty.txt"));
}

TEST(Prompts, SystemAndRulesTextsMatchTheirGoldenFiles) {
  EXPECT_EQ(Prompts::detectSystem, golden("system-detect.txt"));
  EXPECT_EQ(Prompts::verifySystem, golden("system-verify.txt"));
  EXPECT_EQ(Prompts::launchSystem, golden("system-launch.txt"));
  EXPECT_EQ(Prompts::chatRules(), golden("rules-chat.txt"));
  EXPECT_EQ(Prompts::threadRules(), golden("rules-thread.txt"));
}

}  // namespace
}  // namespace tidewell
