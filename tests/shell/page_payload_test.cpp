#include "shell/page_payload.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/bounds.h"
#include "common/json_file.h"
#include "day/today_file.h"
#include "shell/web_host.h"
#include "testkit/large_day.h"

namespace tidewell {
namespace {

// The payload of `day`, whose items are `items`.
std::string payload(const Json& day, const std::vector<Json>& items, const PayloadInputs& in) {
  return PagePayload::build(day, items, PagePayload::dayText(day, items), in);
}

Json build(const Json& day, bool recorderDown, ClaudeRoute route,
           std::optional<std::string> unreadableSettings = std::nullopt) {
  PayloadInputs in;
  in.unreadableSettings = std::move(unreadableSettings);
  in.mdApp = "Text Editor";
  in.prefs = {{"window_mode", "expanded"}};
  in.icons = {{"Mail", "data:image/png;base64,AA"}};
  in.recorderDown = recorderDown;
  in.route = [route] { return route; };
  std::vector<Json> items;
  if (day.contains("items") && day["items"].is_array())
    for (const Json& it : day["items"])
      if (it.is_object()) items.push_back(it);
  return Json::parse(payload(day, items, in));
}

TEST(PagePayload, AnEmptyDayCarriesItsReasonAndADayWithItemsNever) {
  const Json empty = {{"items", Json::array()}};
  const Json withStatus = {{"items", Json::array()}, {"status", "ok"}};
  const Json withItems = {{"items", {{{"id", "a"}}}}};
  struct Case {
    Json day;
    bool down;
    ClaudeRoute route;
    Json status, error;
  };
  const Case cases[] = {
      {empty, true, ClaudeRoute::apiKey, "error", "screenpipe"},
      {empty, false, ClaudeRoute::none, "error", "apikey"},
      {empty, true, ClaudeRoute::none, "error", "screenpipe"},
      {empty, false, ClaudeRoute::claudeCode, nullptr, nullptr},
      {withStatus, true, ClaudeRoute::none, "ok", nullptr},
      {withItems, true, ClaudeRoute::none, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Json p = build(c.day, c.down, c.route);
    EXPECT_EQ(p.value("status", Json()), c.status) << c.day << c.down;
    EXPECT_EQ(p.value("error", Json()), c.error) << c.day << c.down;
  }
}

// A settings file that cannot be read stands in the way of every day: it is said in
// place of the day's own status, whatever the day holds, and before any other reason.
TEST(PagePayload, ASettingsFileThatCannotBeReadIsTheDaysErrorWhateverTheDay) {
  const std::string said = "Tidewell can’t read its settings file /s/config.json: not JSON.";
  for (const Json& day : {Json{{"items", Json::array()}},
                          Json{{"items", {{{"id", "a"}}}}, {"status", "ok"}, {"message", "m"}}}) {
    Json p = build(day, true, ClaudeRoute::none, said);
    EXPECT_EQ(p["status"], "error") << day;
    EXPECT_EQ(p["error"], "settings") << day;
    EXPECT_EQ(p["message"], said) << day;
    EXPECT_EQ(p["items"], day["items"]) << day;
  }
}

// While the store reads its first day, the day it holds is no day: the payload says that
// it is loading, in place of why a day would be empty. A settings file that cannot be read
// still comes first.
TEST(PagePayload, ADayStillBeingReadSaysSoInPlaceOfAnEmptyDaysReason) {
  PayloadInputs in;
  in.loading = true;
  in.recorderDown = true;
  in.route = [] { return ClaudeRoute::none; };
  const Json empty = Json::object();
  Json p = Json::parse(payload(empty, {}, in));
  EXPECT_EQ(p["status"], "loading");
  EXPECT_FALSE(p.contains("error"));
  EXPECT_EQ(p["items"], Json::array());
  in.unreadableSettings = "Tidewell can’t read its settings file /s/config.json: not JSON.";
  p = Json::parse(payload(empty, {}, in));
  EXPECT_EQ(p["status"], "error");
  EXPECT_EQ(p["error"], "settings");
}

TEST(PagePayload, ShellKeysReplaceTheDaysAndEverythingElsePassesThrough) {
  Json day = {{"items", {{{"id", "a"}, {"x", {1, 2}}}}},
              {"md_app", "old"},
              {"icons", 3},
              {"first_look", {{"last", {{"app", "Code"}}}}}};
  Json p = build(day, false, ClaudeRoute::none);
  EXPECT_EQ(p["md_app"], "Text Editor");
  EXPECT_EQ(p["prefs"], Json({{"window_mode", "expanded"}}));
  EXPECT_EQ(p["icons"], Json({{"Mail", "data:image/png;base64,AA"}}));
  EXPECT_EQ(p["items"], day["items"]);
  EXPECT_EQ(p["first_look"], day["first_look"]);
  EXPECT_EQ(PagePayload::lastApp(day), "Code");
  EXPECT_EQ(PagePayload::lastApp(Json{{"first_look", {{"last", {{"app", 1}}}}}}), std::nullopt);
}

TEST(PagePayload, TheFirstLookAppGetsItsIconWhenTheItemsNamedItNot) {
  const auto look = [](const Json& app) {
    return Json{{"items", Json::array()}, {"first_look", {{"last", {{"app", app}}}}}};
  };
  struct Case {
    Json day;
    Json icons;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {look("Zed"), {{"Mail", "m"}, {"Zed", "z"}}, {"Zed"}},
      {look("Mail"), {{"Mail", "m"}}, {}},              // the item map's own entry stays
      {look("Nowhere"), {{"Mail", "m"}}, {"Nowhere"}},  // no icon found: none added
      {look(7), {{"Mail", "m"}}, {}},
      {Json{{"items", Json::array()}}, {{"Mail", "m"}}, {}},
  };
  for (const Case& c : cases) {
    PayloadInputs in;
    in.icons = {{"Mail", "m"}};
    std::vector<std::string> asked;
    in.lookupIcons = [&](const std::vector<std::string>& apps) {
      asked.insert(asked.end(), apps.begin(), apps.end());
      return Json{{"Zed", "z"}, {"Mail", "other"}};
    };
    Json p = Json::parse(payload(c.day, {}, in));
    EXPECT_EQ(p["icons"], c.icons) << c.day;
    EXPECT_EQ(asked, c.asked) << c.day;
  }
}

TEST(PagePayload, UnwritableTextMakesThePayloadNull) {
  PayloadInputs in;
  in.mdApp = std::string("\xff");
  EXPECT_EQ(payload(Json::object(), {}, in), "null");
  const Json day = {{"message", std::string("\xfe")}};
  EXPECT_EQ(payload(day, {}, {}), "null");
}

// The pages take the payload as it is written: every text of it is ASCII (one byte a
// character in the page too), and the payload of the largest day the store takes is one
// JSON value within what a page is given.
TEST(PagePayload, ThePayloadIsAsciiJsonWithinThePagesBounds) {
  const Json day = {{"message", "Léa’s day"}};
  const std::vector<Json> items = {{{"id", "a"}, {"title", "Répondre à Ana 🌊"}}};
  PayloadInputs in;
  in.mdApp = "Éditeur";
  const std::string text = payload(day, items, in);
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && c < 127; }));
  const Json p = Json::parse(text);
  EXPECT_EQ(p.at("message"), "Léa’s day");
  EXPECT_EQ(p.at("items").at(0).at("title"), "Répondre à Ana 🌊");
  EXPECT_EQ(p.at("md_app"), "Éditeur");

  // As many values as the day may hold, in its 16 MB.
  Json large = JsonIO::parse(testkit::largeDay(8500), JsonFile::bounds(Bound::kDayFileBytes));
  std::vector<Json> all(large["items"].begin(), large["items"].end());
  large.erase("items");
  EXPECT_TRUE(JsonIO::accepts(payload(large, all, in), WebHost::kJsonBounds));
}

TEST(PagePayload, TheDotFollowsTheLeastAdvancedRun) {
  auto items = [](std::initializer_list<Json> list) { return std::vector<Json>(list); };
  auto r = PagePayload::running(items({{{"status", "running"}, {"run", {{"progress", 0.8}}}},
                                       {{"status", "running"}, {"run", {{"progress", 0.3}}}},
                                       {{"status", "shipped"}, {"run", {{"progress", 0.1}}}}}));
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(r.progress, 0.3);
  r = PagePayload::running(
      items({{{"status", "running"}}, {{"status", "running"}, {"run", {{"progress", "x"}}}}}));
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(r.progress, 0.04);
  r = PagePayload::running(items({{{"status", "unfinished"}}, {{"status", 1}}}));
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.progress, std::nullopt);
}

}  // namespace
}  // namespace tidewell
