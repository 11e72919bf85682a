#include <gtest/gtest.h>

#include "actions/launcher.h"

namespace tidewell {
namespace {

Evidence ev(std::string t, std::string quote) {
  Evidence e;
  e.t = std::move(t);
  e.quote = std::move(quote);
  return e;
}

TEST(LauncherText, FirstStepNamesTheNewestCaptureAndTheKindsNoun) {
  Item item;
  item.kind = ItemKind::code;
  EXPECT_EQ(Launcher::firstStep(item), "Reading your session\u2026");
  item.kind = ItemKind::obsidian;
  EXPECT_EQ(Launcher::firstStep(item), "Reading your capture\u2026");
  item.kind = ItemKind::message;
  item.evidence = {ev("09:05", "a"), ev("10:20", "b"), ev("08:00", "c")};
  EXPECT_EQ(Launcher::firstStep(item), "Reading the 10:20 conversation\u2026");
}

TEST(LauncherText, EvidenceOrderIsNewestFirstWithTheLaterListedFirstOnTies) {
  Item item;
  item.evidence = {ev("09:00", "a"), ev("10:00", "b"), ev("09:00", "c"), ev("11:00", "d")};
  std::vector<std::string> quotes;
  for (const auto& e : Launcher::evidenceOrder(item)) quotes.push_back(e.quote);
  EXPECT_EQ(quotes, (std::vector<std::string>{"d", "b", "c", "a"}));
}

TEST(LauncherText, ExtraBlockIsEmptyForABlankNoteAndCutsALongOne) {
  EXPECT_EQ(Launcher::extraBlock(std::nullopt), "");
  EXPECT_EQ(Launcher::extraBlock(" \n\t "), "");
  EXPECT_EQ(Launcher::extraBlock("  keep it short \n"),
            "\n\n## Added by the person just now (follow it)\nkeep it short");
  auto block = Launcher::extraBlock(std::string(2500, 'x'));
  EXPECT_EQ(block.size(),
            std::string("\n\n## Added by the person just now (follow it)\n").size() + 2000);
}

TEST(LauncherText, ListNamesApps) {
  EXPECT_EQ(Launcher::list({}), "your screen");
  EXPECT_EQ(Launcher::list({"", ""}), "your screen");
  EXPECT_EQ(Launcher::list({"Mail"}), "Mail");
  EXPECT_EQ(Launcher::list({"Mail", "", "Slack"}), "Mail and Slack");
  EXPECT_EQ(Launcher::list({"Mail", "Slack", "Zed"}), "Mail, Slack and 1 more");
  EXPECT_EQ(Launcher::list({"A", "B", "C", "D", "E"}), "A, B and 3 more");
}

TEST(LauncherText, OnlyAddressesThePromptHoldsSurvive) {
  std::string prompt = "Reply to Anna.Berg@Example.com about the invoice";
  EXPECT_EQ(Launcher::withoutUngroundedAddresses("no address here", prompt), "no address here");
  EXPECT_EQ(Launcher::withoutUngroundedAddresses(
                "To: anna.berg@example.com, cc bob@corp.io and é@x — bob@corp.io", prompt),
            "To: anna.berg@example.com, cc [email?] and é@x — [email?]");
}

}  // namespace
}  // namespace tidewell
