/*
 * Checks that the records of a day's items survive the trip between JSON and structs, and that
 * JSON of the wrong shape is refused with JsonShapeError. Many cases start from one literal that
 * holds just the required keys and alter it through a small helper, so a failure points at the
 * alteration. Text goes through JsonIO::decode with bounds, while JSON already parsed goes
 * straight to fromJson. The last tests cover equality, the item kinds and the make functions.
 */
#include <gtest/gtest.h>

#include "common/json_io.h"
#include "day/clock.h"
#include "day/item.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

constexpr JsonIO::Bounds kRecordBounds{1 << 20, 1 << 15};

const std::string kMinimal = R"({"id": "a", "status": "unfinished", "who": "me", "kind": "email",
  "title": "T", "say": "S", "app": "Mail", "where": "Mail", "span": ["09:00", "09:10"],
  "step": "Reply", "agent": "claude", "est_min": 10, "prompt": "P", "safe_auto": true,
  "evidence": []})";

// A pointer to a key that is not there adds it, so "/cwd" or "/run" extends the item while "/kind"
// replaces a value. A null is stored as a null and does not remove the key; minimalWithout does
// that.
Json minimalWith(const std::string& pointer, const Json& value) {
  Json j = Json::parse(kMinimal);
  j[Json::json_pointer(pointer)] = value;
  return j;
}

Json minimalWithout(const std::string& key) {
  Json j = Json::parse(kMinimal);
  j.erase(key);
  return j;
}

TEST(Records, AFullItemRoundTripsByteForByte) {
  std::string text = testkit::readFile(std::string(TIDEWELL_TEST_DIR) + "/fixtures/item-full.json");
  ASSERT_FALSE(text.empty());
  Item item = JsonIO::decode<Item>(text, kRecordBounds);
  // The fixture ends with a newline that pretty does not write, so it is added here. Key order and
  // indentation count in this comparison, unlike in one between parsed values.
  EXPECT_EQ(JsonIO::pretty(item.toJson()) + "\n", text);
  EXPECT_EQ(JsonIO::decode<Item>(JsonIO::pretty(item.toJson()), kRecordBounds), item);
  ASSERT_TRUE(item.run && item.run->plan);
  EXPECT_EQ(item.run->plan->steps[0].name(), "mcp__drive__search");
}

TEST(Records, AMinimalItemWritesOnlyItsRequiredKeys) {
  Item item = JsonIO::decode<Item>(kMinimal, kRecordBounds);
  Json out = item.toJson();
  EXPECT_EQ(out.size(), 15u);
  EXPECT_EQ(out, Json::parse(kMinimal));
}

TEST(Records, StrictReadsRejectWhatTheFormatRejects) {
  std::vector<Json> bad = {
      minimalWith("/kind", "Email"),
      minimalWith("/kind", "task"),
      minimalWith("/est_min", 2.5),
      minimalWith("/est_min", "10"),
      minimalWith("/safe_auto", 1),
      minimalWith("/status", nullptr),
      minimalWith("/cwd", 3),
      minimalWith("/run", Json{{"left_min", 3}}),
      minimalWith("/run", Json{{"progress", "0.5"}}),
      minimalWith("/run", Json{{"progress", 0.5},
                               {"steps", {{{"k", "read"}, {"t", "x"}, {"state", "done"}}}}}),
      minimalWith("/evidence", {{{"t", "09:00"}, {"app", "Mail"}}}),
      minimalWith("/evidence",
                  {{{"t", "09:00"}, {"app", "Mail"}, {"quote", "q"}, {"frame_id", 1.5}}}),
      minimalWith("/deliverable", Json{{"type", "markdown"}, {"path", "/x"}}),
      minimalWith("/usecase", Json{{"target", "/x"}}),
      minimalWith("/usecase", Json{{"state", "found"}, {"groups", {{{"name", "A"}}}}}),
      minimalWith("/usecase", Json{{"state", "found"}, {"count", 1.5}}),
      minimalWith(
          "/run",
          Json{{"progress", 1},
               {"plan",
                {{"state", "done"}, {"steps", Json::array()}, {"evidence", Json::array()}}}}),
      minimalWith("/run", Json{{"progress", 1}, {"terminal", {{"app", "Warp"}}}}),
      minimalWithout("evidence"),
      minimalWithout("prompt"),
  };
  for (const Json& j : bad) EXPECT_THROW(Item::fromJson(j), JsonShapeError) << j.dump();
}

TEST(Records, OptionalsReadAsAbsentAndUnknownKeysAreDropped) {
  Json j = minimalWith("/cwd", nullptr);
  j["novel"] = "x";
  // A float without a fraction counts as a whole number: 10.0 reads as 10, while 2.5 is refused in
  // the strict test above.
  j["est_min"] = 10.0;
  j["run"] = {{"progress", 0.02}};
  j["evidence"] = {{{"t", "09:00"}, {"app", "Mail"}, {"quote", "q"}}};
  j["deliverable"] = {{"type", "markdown"}, {"path", "/x"}, {"preview", "p"}};
  j["usecase"] = {{"state", "found"}};
  Item item = Item::fromJson(j);
  EXPECT_FALSE(item.cwd);
  EXPECT_EQ(item.est_min, 10);
  // In a TEST body the bare name Run finds the member function of testing::Test, so the type needs
  // its namespace.
  EXPECT_EQ(item.run, tidewell::Run{.progress = 0.02});
  Json out = item.toJson();
  EXPECT_FALSE(out.contains("novel"));
  EXPECT_FALSE(out.contains("cwd"));
  EXPECT_EQ(out["run"], Json({{"progress", 0.02}}));
  EXPECT_EQ(out["usecase"], Json({{"state", "found"}}));
  EXPECT_EQ(out["evidence"][0].size(), 3u);
}

TEST(Records, EqualityComparesEveryField) {
  Item a = JsonIO::decode<Item>(kMinimal, kRecordBounds);
  Item b = a;
  b.rules = 1;
  EXPECT_NE(a, b);
  tidewell::Run r1{.progress = 0.5,
                   .steps = std::vector{RunStep::make("read", "Read", {}, {}, {}, "09:00:00")}};
  tidewell::Run r2 = r1;
  // A step starts as "active", so this is a real change. It must not reach r1: a copied run owns
  // its steps.
  r2.steps->at(0).state = "done";
  EXPECT_NE(r1, r2);
  AgentPlan p{"proposed", "s", {}, {}, std::nullopt};
  AgentPlan q = p;
  // An empty list is not the same as no list. The decode below shows that the difference survives
  // writing and reading.
  q.dropped = std::vector<std::string>{};
  EXPECT_NE(p, q);
  EXPECT_EQ(JsonIO::decode<AgentPlan>(JsonIO::compact(q.toJson()), kRecordBounds), q);
  UseCase u{.state = "found"};
  UseCase v = u;
  v.note = "n";
  EXPECT_NE(u, v);
}

TEST(Records, KindsAndStepConstruction) {
  for (ItemKind k : ItemKinds::all) {
    EXPECT_EQ(ItemKinds::fromRaw(ItemKinds::rawValue(k)), k);
    EXPECT_EQ(ItemKinds::isUseCase(k), k == ItemKind::desktop || k == ItemKind::obsidian);
  }
  EXPECT_FALSE(ItemKinds::fromRaw("Email"));
  RunStep timed = RunStep::make("read", "Read", {}, {}, {}, "09:00:01");
  EXPECT_EQ(timed.t, "09:00:01");
  EXPECT_EQ(timed.state, "active");
  EXPECT_FALSE(timed.out);
  RunStep now = RunStep::make("read", "Read");
  // With no time passed, make supplies one that the test cannot predict, so only its format is
  // checked.
  EXPECT_TRUE(Clock::formatter("HH:mm:ss").date(now.t)) << now.t;
  TerminalRun t = TerminalRun::make("Konsole", "sid");
  EXPECT_FALSE(t.folder);
  EXPECT_FALSE(t.transcript);
}

}  // namespace
}  // namespace tidewell
