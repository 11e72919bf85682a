// The first look: its record, its state, its apps, its last moment and its
// attaching to the day file.
#include "day/first_look.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>

#include "common/bounds.h"
#include "day/paths.h"
#include "day/timeline.h"
#include "day/today_file.h"
#include "day/today_store.h"
#include "fakes/fake_recorder.h"
#include "live/first_minute.h"
#include "recorder/screenpipe_client.h"
#include "testkit/dates.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::OcrItem;
using std::chrono::minutes;
using std::chrono::seconds;
using testkit::readFile;
using testkit::ScopedEnv;
using testkit::TempSupport;
using Kind = FirstMinute::Found::Kind;

const FirstLook::Last kLast{"2026-03-04T09:04:00+01:00", "09:04", "Mail", "Inbox"};

TodayFile dayFile(std::string status, std::optional<double> activeMin = std::nullopt) {
  TodayFile f;
  f.generated_at = "2026-03-04T09:05:00+01:00";
  f.now = "09:05";
  f.status = std::move(status);
  f.source.window = {"2026-03-04T06:05:00+01:00", "2026-03-04T09:05:00+01:00"};
  if (activeMin) f.stats = TodayFile::Stats{.active_min = *activeMin};
  return f;
}

Item anItem() {
  Item i;
  i.id = "a";
  i.status = "unfinished";
  return i;
}

TEST(FirstLook, ReadingNeverFailsAndDefaultsEachFieldOnItsOwn) {
  FirstLook defaults{"watching", 30, false, {}, std::nullopt};
  ASSERT_EQ(FirstMinute::neededMinutes(), 30);
  EXPECT_EQ(FirstLook::fromJson(Json::object()), defaults);
  EXPECT_EQ(FirstLook::fromJson(Json("watching")), defaults);
  EXPECT_EQ(FirstLook::fromJson(Json::array()), defaults);

  Json full = {{"state", "nothing_open"},
               {"needed_min", 12.0},
               {"widened", true},
               {"apps", {"Mail", "Firefox"}},
               {"last", {{"at", kLast.at}, {"t", kLast.t}, {"app", "Mail"}, {"window", "Inbox"}}}};
  FirstLook read = FirstLook::fromJson(full);
  EXPECT_EQ(read, (FirstLook{"nothing_open", 12, true, {"Mail", "Firefox"}, kLast}));
  Json written = full;
  written["needed_min"] = 12;
  EXPECT_EQ(read.toJson(), written);

  struct Case {
    const char* key;
    Json value;
  };
  for (const Case& c : {Case{"state", 3}, Case{"state", nullptr}, Case{"needed_min", 12.5},
                        Case{"needed_min", "12"}, Case{"widened", 1}, Case{"apps", {"Mail", 2}},
                        Case{"apps", "Mail"}, Case{"last", "09:04"}}) {
    Json j = full;
    j[c.key] = c.value;
    FirstLook f = FirstLook::fromJson(j);
    FirstLook expected = read;
    if (std::string(c.key) == "state") expected.state = "watching";
    if (std::string(c.key) == "needed_min") expected.needed_min = 30;
    if (std::string(c.key) == "widened") expected.widened = false;
    if (std::string(c.key) == "apps") expected.apps.clear();
    if (std::string(c.key) == "last") expected.last.reset();
    EXPECT_EQ(f, expected) << c.key << " " << c.value.dump();
  }
  Json noWindow = full;
  noWindow["last"].erase("window");
  FirstLook partial = FirstLook::fromJson(noWindow);
  EXPECT_FALSE(partial.last);
  EXPECT_EQ(partial.apps, read.apps);
  EXPECT_FALSE(partial.toJson().contains("last"));
}

TEST(FirstLook, MinutesAreTruncatedWithinRange) {
  EXPECT_EQ(FirstMinute::wholeMinutes(12.9), 12);
  EXPECT_EQ(FirstMinute::wholeMinutes(-0.5), 0);
  EXPECT_EQ(FirstMinute::wholeMinutes(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(FirstMinute::wholeMinutes(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(FirstMinute::wholeMinutes(-1e300), std::numeric_limits<int64_t>::min());
}

TEST(FirstLook, TheLookFollowsTheFile) {
  struct Case {
    TodayFile file;
    std::optional<std::string> state;
  };
  TodayFile withItem = dayFile("ok", 40);
  withItem.items.push_back(anItem());
  for (const Case& c : {
           Case{dayFile("warming_up", 12), "watching"},
           Case{dayFile("ok", 30), "nothing_open"},
           Case{dayFile("ok", 29.9), "watching"},
           Case{dayFile("warming_up"), "watching"},
           Case{dayFile("ok"), "nothing_open"},
           Case{dayFile("analyzing"), std::nullopt},
           Case{dayFile("error", 40), std::nullopt},
           Case{withItem, std::nullopt},
       }) {
    std::optional<FirstLook> look = FirstMinute::look(c.file, std::nullopt, kLast);
    ASSERT_EQ(look.has_value(), c.state.has_value()) << c.file.status;
    if (!look) continue;
    EXPECT_EQ(look->state, *c.state) << c.file.status;
    EXPECT_EQ(look->needed_min, 30);
    EXPECT_FALSE(look->widened);
    EXPECT_TRUE(look->apps.empty());
    EXPECT_EQ(look->last, kLast);
  }
}

TEST(FirstLook, AFileBuiltLongAfterItsWindowWasWidened) {
  TodayFile f = dayFile("ok");
  f.generated_at = "2026-03-04T09:25:00+01:00";  // 1200 s after the window's end
  EXPECT_FALSE(FirstMinute::isEarlierStretch(f));
  f.generated_at = "2026-03-04T09:25:01+01:00";
  EXPECT_TRUE(FirstMinute::isEarlierStretch(f));
  EXPECT_TRUE(FirstMinute::look(f, std::nullopt, std::nullopt)->widened);
  f.source.window = {"nonsense"};
  EXPECT_FALSE(FirstMinute::isEarlierStretch(f));
  f.source.window.clear();
  EXPECT_FALSE(FirstMinute::isEarlierStretch(f));
}

TEST(FirstLook, ReconcilingKeepsAppsAndLastAndFollowsTheFileForTheRest) {
  FirstLook stored{"watching", 5, true, {"Mail", "Firefox"}, kLast};
  EXPECT_FALSE(FirstMinute::reconciled(std::nullopt, dayFile("ok")));
  EXPECT_EQ(FirstMinute::reconciled(stored, dayFile("analyzing")), stored);
  EXPECT_EQ(FirstMinute::reconciled(stored, dayFile("error")), stored);

  std::optional<FirstLook> r = FirstMinute::reconciled(stored, dayFile("ok", 45));
  EXPECT_EQ(r, (FirstLook{"nothing_open", 30, false, {"Mail", "Firefox"}, kLast}));

  TodayFile errorWithItems = dayFile("error");
  errorWithItems.items.push_back(anItem());
  EXPECT_FALSE(FirstMinute::reconciled(stored, errorWithItems));
  TodayFile okWithItems = dayFile("ok");
  okWithItems.items.push_back(anItem());
  EXPECT_FALSE(FirstMinute::reconciled(stored, okWithItems));
  EXPECT_FALSE(FirstMinute::reconciled(stored, dayFile("paused")));
}

const Date kNow = testkit::utc("2026-03-04T12:00:00Z");

Timeline::Segment segment(std::string app, double activeMin,
                          std::optional<std::string> note = std::nullopt) {
  Timeline::Segment s;
  s.app = std::move(app);
  s.activeMin = activeMin;
  s.privateNote = std::move(note);
  s.start = kNow - minutes(30);
  s.end = kNow;
  return s;
}

Timeline timelineOf(std::vector<Timeline::Segment> segments) {
  Timeline t;
  t.from = kNow - std::chrono::hours(3);
  t.to = kNow;
  t.segments = std::move(segments);
  return t;
}

Json row(const char* time, std::string app, std::string window, std::string url = "") {
  return {
      {"type", "OCR"},
      {"content",
       {{"timestamp", time}, {"app_name", app}, {"window_name", window}, {"browser_url", url}}}};
}

TEST(FirstLookApps, MostActiveAppsFirstWithoutOwnAppsOrWithheldContent) {
  EXPECT_TRUE(FirstMinute::apps(std::nullopt, 3).empty());
  Timeline t =
      timelineOf({segment("Mail", 20), segment(" Firefox\n", 12), segment("Dock", 90),
                  segment("Tidewell.APP", 90), segment("Firefox", 8),
                  segment("1Password", 60, "content withheld: password manager"),
                  segment("Slack", 4, "title only"), segment("", 50), segment("Code", 15)});
  EXPECT_EQ(FirstMinute::apps(t, 3), (std::vector<std::string>{"Mail", "Firefox", "Code"}));
  EXPECT_EQ(FirstMinute::apps(t, 10),
            (std::vector<std::string>{"Mail", "Firefox", "Code", "Slack"}));

  TodayFile f;
  f.status = "ok";
  EXPECT_EQ(FirstMinute::look(f, t, std::nullopt)->apps,
            (std::vector<std::string>{"Mail", "Firefox", "Code"}));
}

TEST(FirstLookApps, OwnAppsAreMatchedWithoutCaseOrDotApp) {
  for (const char* app : {"tidewell", "Tidewell.app", "SCREENPIPE", "Dock", "Control Center",
                          "ControlCenter.app", "Notification Center", "WindowServer", "loginwindow",
                          "Conversation", "gnome-shell", "Doc.appk"}) {
    EXPECT_TRUE(FirstMinute::isOwnApp(app)) << app;
  }
  for (const char* app : {"Docker", "Mail", "tidewell ", "control-center", ""}) {
    EXPECT_FALSE(FirstMinute::isOwnApp(app)) << app;
  }
}

TEST(FirstLookLast, TheNewestRowThatMayBeShown) {
  ScopedEnv tz("TZ", "Europe/Paris");
  const std::vector<Json> rows = {
      row("2026-03-04T09:00:00Z", "Mail", "Inbox"),
      row("2026-03-04T11:59:00Z", "1Password", "Vault"),
      row("2026-03-04T11:58:00Z", "Tidewell", "Panel"),
      row("2026-03-04T11:57:00Z", " \n", "Nothing"),
      {{"content", {{"app_name", "Firefox"}, {"window_name", "No time"}}}},
      {{"content", {{"timestamp", "later"}, {"app_name", "Firefox"}}}},
      row("2026-03-04T10:30:00Z", "Signal", "Chat with Ann"),
      row("2026-03-04T11:00:00.600Z", "  Firefox ",
          "(3) Docs — key sk-ant-api03-" + std::string(40, 'a') + " - Firefox"),
  };
  std::optional<FirstLook::Last> last = FirstMinute::last(rows);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->at, "2026-03-04T12:00:00+01:00");
  EXPECT_EQ(last->t, "12:00");
  EXPECT_EQ(last->app, "Firefox");
  EXPECT_EQ(last->window, "Docs — key sk-ant-[hidden]");

  std::optional<FirstLook::Last> chat = FirstMinute::last({rows[0], rows[1], rows[6]});
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->app, "Signal");
  EXPECT_EQ(chat->window, "");

  EXPECT_FALSE(FirstMinute::last({rows[1], rows[2], rows[3], rows[4], rows[5]}));
  EXPECT_FALSE(FirstMinute::last({}));
}

// The fields of a row are cut to their bounds before any rule reads them or the day file
// keeps them.
TEST(FirstLookLast, LongFieldsAreCutBeforeTheRulesReadThem) {
  const std::string huge(1'500'000, 'a');
  const std::optional<FirstLook::Last> last = FirstMinute::last(
      {row("2026-03-04T11:00:00Z", "Firefox" + huge, "Docs " + huge, "https://docs.test/" + huge)});
  ASSERT_TRUE(last);
  EXPECT_EQ(last->app.size(), Bound::kAppNameChars);
  EXPECT_LE(last->window.size(), Bound::kWindowTitleChars);
  EXPECT_FALSE(FirstMinute::last(
      {row("2026-03-04T11:00:00Z", "Firefox", "Docs", "https://www.paypal.com/?q=" + huge)}));
}

// A page callback answering from a script and noting each page's end.
struct ScriptedPages {
  std::deque<std::optional<std::vector<Json>>> pages;
  std::vector<Date> befores;

  FirstMinute::PageFn fn() {
    return [this](Date, Date before) -> std::optional<std::vector<Json>> {
      befores.push_back(before);
      if (pages.empty()) return std::vector<Json>{};
      auto page = pages.front();
      pages.pop_front();
      return page;
    };
  }
};

TEST(FirstLookLast, PagingBackStopsAtTheFirstShownMomentOrTheBudget) {
  const Date since = kNow - std::chrono::hours(24 * 7);
  ScriptedPages twoPages{{std::vector{row("2026-03-04T11:00:00Z", "Dock", "")},
                          std::vector{row("2026-03-04T10:00:00Z", "Mail", "Inbox")}}};
  FirstMinute::Found found = FirstMinute::lastMoment(since, kNow, twoPages.fn());
  ASSERT_EQ(found.kind, Kind::last);
  EXPECT_EQ(found.moment->app, "Mail");
  EXPECT_EQ(twoPages.befores,
            (std::vector{kNow + seconds(60), testkit::utc("2026-03-04T10:59:59Z")}));

  ScriptedPages silent{{std::nullopt}};
  EXPECT_EQ(FirstMinute::lastMoment(since, kNow, silent.fn()), FirstMinute::Found::unavailable());

  ScriptedPages untimed{{std::vector<Json>{{{"content", {{"app_name", "Mail"}}}}}}};
  EXPECT_EQ(FirstMinute::lastMoment(since, kNow, untimed.fn()), FirstMinute::Found::nothing());

  ScriptedPages atSince{{std::vector{row("2026-02-25T12:00:00Z", "Dock", "")}}};
  EXPECT_EQ(FirstMinute::lastMoment(since, kNow, atSince.fn()), FirstMinute::Found::nothing());

  ScriptedPages endless;
  for (int i = 0; i < 20; ++i) {
    std::string time = Clock::isoPlain(kNow - minutes(i));
    endless.pages.push_back(std::vector{row(time.c_str(), "Dock", "")});
  }
  EXPECT_EQ(FirstMinute::lastMoment(since, kNow, endless.fn()), FirstMinute::Found::unavailable());
  EXPECT_EQ(endless.befores.size(), 15u);
}

class FirstLookAttach : public ::testing::Test {
 protected:
  FirstLookAttach() {
    fake.add(OcrItem{testkit::utc("2026-03-04T11:40:00Z"), "Tidewell", "Panel", "x", 2}.item());
    fake.add(OcrItem{testkit::utc("2026-03-04T11:30:00Z"), "Mail", "Inbox - Mail", "x", 1}.item());
    timelineOf({segment("Mail", 20), segment("Firefox", 5)}).save();
  }

  void attach() { FirstMinute::attach(store, client, kNow); }
  std::optional<FirstLook> storedLook() {
    std::optional<TodayFile> f = store.load();
    return f ? f->first_look : std::nullopt;
  }

  TempSupport support;
  const std::filesystem::path day = support / "today.json";
  TodayStore store{day};
  ScopedEnv tz{"TZ", "UTC"};
  FakeRecorder fake;
  ScreenpipeClient client{fake.config()};
};

const FirstLook::Last kMail{"2026-03-04T11:30:00Z", "11:30", "Mail", "Inbox - Mail"};

TEST_F(FirstLookAttach, AFileWithoutItemsShowsAppsAndTheLastMoment) {
  store.save(dayFile("ok", 12));
  attach();
  EXPECT_EQ(storedLook(), (FirstLook{"watching", 30, false, {"Mail", "Firefox"}, kMail}));
  const std::string bytes = readFile(day);
  EXPECT_NE(bytes.find("\"first_look\""), std::string::npos);

  // The recorder stops answering: the moment shown stays.
  fake.addRule([](const fakes::LoggedRequest&) { return FakeReply::error(500, "down"); });
  store.mutate([](TodayFile& f) { f.stats->active_min = 45; });
  attach();
  EXPECT_EQ(storedLook(), (FirstLook{"nothing_open", 30, false, {"Mail", "Firefox"}, kMail}));
}

TEST_F(FirstLookAttach, RowsWithoutTimesRemoveTheMoment) {
  store.save(dayFile("warming_up"));
  attach();
  ASSERT_EQ(storedLook()->last, kMail);
  fake.queue("/search", FakeReply::json({{"data", {{{"content", {{"app_name", "Mail"}}}}}}}));
  attach();
  EXPECT_EQ(storedLook(), (FirstLook{"watching", 30, false, {"Mail", "Firefox"}, std::nullopt}));
}

TEST_F(FirstLookAttach, FilesWithItemsOrOtherStatesShowNoLook) {
  TodayFile withItem = dayFile("ok");
  withItem.items.push_back(anItem());
  TodayFile errorWithItem = dayFile("error");
  errorWithItem.items.push_back(anItem());
  for (const TodayFile& f : {withItem, errorWithItem, dayFile("paused")}) {
    store.save(dayFile("ok"));
    attach();
    ASSERT_TRUE(storedLook());
    // Written straight to disk, as another writer of the past may have left it.
    Json j = f.toJson();
    j["first_look"] = storedLook()->toJson();
    testkit::writeFile(day, j.dump());
    const size_t searches = fake.requests("/search").size();
    attach();
    EXPECT_FALSE(storedLook()) << f.status;
    EXPECT_EQ(fake.requests("/search").size(), searches);
  }
}

TEST_F(FirstLookAttach, AnalyzingOrFailedFilesWithoutItemsAreLeftAlone) {
  for (const char* status : {"analyzing", "error"}) {
    store.save(dayFile("ok"));
    attach();
    store.mutate([&](TodayFile& f) { f.status = status; });
    const std::string before = readFile(day);
    attach();
    EXPECT_EQ(readFile(day), before) << status;
    EXPECT_EQ(storedLook()->last, kMail);
  }
}

TEST_F(FirstLookAttach, AMissingOrBrokenDayFileIsNotCreated) {
  attach();
  EXPECT_FALSE(std::filesystem::exists(day));
  testkit::writeFile(day, "{broken");
  attach();
  EXPECT_EQ(readFile(day), "{broken");
  EXPECT_TRUE(fake.requests("/search").empty());
}

TEST_F(FirstLookAttach, AFailedWriteIsSilentAndLeavesTheFileAsItWas) {
  store.save(dayFile("ok"));
  const std::string before = readFile(day);
  {
    testkit::FileSizeLimit limit(before.size() + 10);
    EXPECT_NO_THROW(attach());
  }
  EXPECT_EQ(readFile(day), before);
}

}  // namespace
}  // namespace tidewell
