/*
 * Checks how a whole day file is decoded, written back, compared and created empty. Reading is
 * strict for the file as a whole: one field of the wrong shape throws JsonShapeError, with the
 * first look as the exception, which falls back to defaults. fromJson is tried both with JSON it
 * may only read and with JSON handed over, and the two must agree in results and in error texts.
 * The last test covers TodayFile::empty, which depends on the time zone and on config.json in the
 * support folder.
 */
#include "day/today_file.h"

#include <gtest/gtest.h>

#include "common/bounds.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempSupport;

const char* kMinimalDay = R"({"generated_at": "2026-03-04T09:05:00+01:00", "now": "09:05",
  "status": "ok", "source": {"screenpipe": "http://localhost:3030", "window": []},
  "items": []})";

// The nine keys every stats object must have. Tests add the optional ones, such as second_reader,
// on top.
const char* kStats = R"({"rows": 120, "segments": 8, "active_min": 42.5,
  "condensed_chars": 9000, "proposed": 3, "kept": 2, "dropped": ["Pay rent: no evidence"],
  "backend": "claude-cli", "seconds": 12.25})";

// Sets or adds one value. Removing a key is not possible this way, so tests that need a key gone
// erase it themselves.
Json dayWith(const std::string& pointer, const Json& value) {
  Json j = Json::parse(kMinimalDay);
  j[Json::json_pointer(pointer)] = value;
  return j;
}

TEST(TodayFile, AMinimalFileReadsWithEveryOptionalAbsentAndWritesBackTheSame) {
  TodayFile f = JsonIO::decode<TodayFile>(kMinimalDay, JsonFile::bounds(Bound::kDayFileBytes));
  // Each operand asks whether the optional holds a value, so a progress of 0 would count as
  // present.
  EXPECT_FALSE(f.message || f.error || f.stats || f.progress || f.first_look || f.source.health);
  EXPECT_TRUE(f.items.empty());
  EXPECT_EQ(f.toJson(), Json::parse(kMinimalDay));
}

TEST(TodayFile, AFullFileRoundTrips) {
  Json j = Json::parse(kMinimalDay);
  j["message"] = "Nothing left open in this window.";
  j["error"] = "quota";
  j["source"]["health"] = "healthy";
  j["source"]["window"] = {"2026-03-04T06:05:00+01:00", "2026-03-04T09:05:00+01:00"};
  j["stats"] = Json::parse(kStats);
  j["stats"]["second_reader"] = "retried";
  for (const char* key : {"unverified", "ai_chat_kept", "harvest_incomplete", "audio_sampled",
                          "secrets_masked", "thumbs_withheld"}) {
    j["stats"][key] = 1;
  }
  j["progress"] = 0.35;
  j["first_look"] = {
      {"state", "watching"}, {"needed_min", 30}, {"widened", true}, {"apps", {"Mail"}}};
  // The outermost braces make an array of one item; with one level fewer this would be a single
  // object.
  j["items"] = {{{"id", "a"},
                 {"status", "unfinished"},
                 {"who", "me"},
                 {"kind", "email"},
                 {"title", "T"},
                 {"say", "S"},
                 {"app", "Mail"},
                 {"where", "Mail"},
                 {"span", {"09:00", "09:10"}},
                 {"step", "Reply"},
                 {"agent", "claude"},
                 {"est_min", 10},
                 {"prompt", "P"},
                 {"safe_auto", true},
                 {"evidence", Json::array()}}};
  TodayFile f = TodayFile::fromJson(j);
  EXPECT_EQ(f.toJson(), j);
  EXPECT_EQ(TodayFile::fromJson(f.toJson()), f);
  // Decoded from JSON handed over, the same day; the JSON of each item is let go.
  Json taken = j;
  EXPECT_EQ(TodayFile::fromJson(std::move(taken)), f);
  // One item went in, so one null remains: the array keeps its length while its elements are
  // emptied.
  EXPECT_EQ(taken.at("items"), Json::array({nullptr}));
}

TEST(TodayFile, StrictReadsRejectTheWholeFile) {
  Json noItems = Json::parse(kMinimalDay);
  noItems.erase("items");
  Json statsWithoutSeconds = Json::parse(kStats);
  statsWithoutSeconds.erase("seconds");
  std::vector<Json> bad = {
      noItems,
      dayWith("/status", nullptr),
      dayWith("/progress", "0.5"),
      dayWith("/message", 3),
      dayWith("/source/window", nullptr),
      dayWith("/source/health", false),
      dayWith("/stats", statsWithoutSeconds),
      dayWith("/stats/rows", 2.5),
      dayWith("/items", {{{"id", "a"}}}),
      Json::array(),
  };
  for (const Json& j : bad) {
    // Stays empty if nothing is thrown, so the check after the catch reports both a missing
    // exception and one without a text.
    std::string said;
    try {
      TodayFile::fromJson(j);
    } catch (const JsonShapeError& e) {
      said = e.what();
    }
    EXPECT_NE(said, "") << j.dump();
    // Decoded from JSON handed over: the same refusal.
    try {
      // The copy selects the overload that consumes its argument and leaves j whole for the
      // failure message.
      TodayFile::fromJson(Json(j));
      ADD_FAILURE() << j.dump();
    } catch (const JsonShapeError& e) {
      EXPECT_EQ(e.what(), said);
    }
  }
}

TEST(TodayFile, NullOptionalsReadAsAbsentAndUnknownKeysAreDropped) {
  Json j = dayWith("/message", nullptr);
  j["stats"] = Json::parse(kStats);
  // Whole-number floats are accepted for counts: 120.0 reads as 120, while the strict test has 2.5
  // refused.
  j["stats"]["rows"] = 120.0;
  j["novel"] = {{"x", 1}};
  TodayFile f = TodayFile::fromJson(j);
  EXPECT_FALSE(f.message);
  ASSERT_TRUE(f.stats);
  EXPECT_EQ(f.stats->rows, 120);
  EXPECT_FALSE(f.stats->second_reader);
  Json out = f.toJson();
  EXPECT_FALSE(out.contains("novel"));
  EXPECT_FALSE(out.contains("message"));
  // Still the nine keys of kStats: an absent optional is not written as a null.
  EXPECT_EQ(out["stats"].size(), 9u);
}

TEST(TodayFile, ADamagedFirstLookNeverSpoilsTheFile) {
  // An empty object, a value that is no object, and an object whose fields have the wrong types.
  // All three give a look with the default state and no apps, where the same kind of damage
  // elsewhere refuses the file.
  for (const Json& look : {Json::object(), Json(5), Json({{"state", 1}, {"apps", "Mail"}})}) {
    TodayFile f = TodayFile::fromJson(dayWith("/first_look", look));
    ASSERT_TRUE(f.first_look) << look.dump();
    EXPECT_EQ(f.first_look->state, "watching");
    EXPECT_TRUE(f.first_look->apps.empty());
  }
  // A null is not damage: it means there is no look, as for the other optionals.
  EXPECT_FALSE(TodayFile::fromJson(dayWith("/first_look", nullptr)).first_look);
}

TEST(TodayFile, EqualityFollowsEveryField) {
  TodayFile a = JsonIO::decode<TodayFile>(kMinimalDay, JsonFile::bounds(Bound::kDayFileBytes));
  EXPECT_EQ(a, JsonIO::decode<TodayFile>(kMinimalDay, JsonFile::bounds(Bound::kDayFileBytes)));
  TodayFile b = a;
  a.progress = 0.35;
  b.progress = 0.75;
  EXPECT_NE(a, b);
  // Makes the two equal again, so that the look is the only difference. A default look is not the
  // same as none.
  b = a;
  b.first_look = FirstLook{};
  EXPECT_NE(a, b);
}

TEST(TodayFile, EmptyTakesTheRecorderFromTheConfigurationAndStampsNow) {
  TempSupport support;
  // Fixes the offset the expected texts depend on: in early March Paris is one hour ahead of UTC,
  // so 08:05:30Z becomes 09:05:30+01:00.
  ScopedEnv tz("TZ", "Europe/Paris");
  Date now = *Clock::parse("2026-03-04T08:05:30Z");
  // The support folder has no config.json yet, so the recorder address is the default one.
  TodayFile f = TodayFile::empty("error", std::nullopt, {}, std::nullopt, now);
  EXPECT_EQ(f.generated_at, "2026-03-04T09:05:30+01:00");
  EXPECT_EQ(f.now, "09:05");
  EXPECT_EQ(f.status, "error");
  EXPECT_EQ(f.source.screenpipe, "http://localhost:3030");
  Json out = f.toJson();
  EXPECT_EQ(out["source"],
            Json({{"screenpipe", "http://localhost:3030"}, {"window", Json::array()}}));
  for (const char* key : {"message", "error", "stats", "progress", "first_look"})
    EXPECT_FALSE(out.contains(key)) << key;
  EXPECT_TRUE(out["items"].empty());

  // Written after the first call to show that the configuration is read again for each new file.
  testkit::writeFile(support / "config.json", R"({"screenpipe_url": "http://127.0.0.1:3031"})");
  // No time is passed here, so the stamps cannot be predicted and are left unchecked.
  TodayFile g =
      TodayFile::empty("analyzing", "Reading your last hour…",
                       {"2026-03-04T08:05:30+01:00", "2026-03-04T09:05:30+01:00"}, "healthy");
  EXPECT_EQ(g.source.screenpipe, "http://127.0.0.1:3031");
  EXPECT_EQ(g.source.health, "healthy");
  EXPECT_EQ(g.message, "Reading your last hour…");
  EXPECT_EQ(g.source.window.size(), 2u);

  // A file that cannot be read names no recorder: the default would not be the user's.
  testkit::writeFile(support / "config.json", R"({"screenpipe_url": "http://127.0.0.1:3031",)");
  EXPECT_EQ(TodayFile::empty("error", std::nullopt, {}, std::nullopt, now).source.screenpipe, "");
}

}  // namespace
}  // namespace tidewell
