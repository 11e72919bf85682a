#include <gtest/gtest.h>

#include "day/today_store.h"
#include "detector/item_builders.h"
#include "detector/merge.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace testkit;
using Ids = std::set<std::string>;

const std::string kMergeDay = "2025-03-12";

class MergeTest : public ::testing::Test {
 protected:
  // A fresh item as the pass hands it over: on today, seen from 09:00 to 09:40.
  static Item fresh(const std::string& id, const std::string& title,
                    ItemKind kind = ItemKind::email) {
    Item item = openItem(id, title, kind, {quote("09:40", "Fresh words on screen")});
    item.say = "fresh say";
    item.step = "fresh step";
    item.prompt = "fresh prompt";
    item.app = "Mail";
    item.where = "Inbox";
    item.span = {"09:00", "09:40"};
    item.day = kMergeDay;
    return item;
  }

  // An earlier item as the previous pass left it.
  static Item earlier(const std::string& id, const std::string& title,
                      const std::string& lastSeen = "2025-03-12T08:30:00+01:00") {
    Item item = openItem(id, title, ItemKind::email, {quote("08:30", "About " + title + " here")});
    item.say = "old say";
    item.step = "old step";
    item.app = "Slack";
    item.span = {"08:10", "08:30"};
    item.day = kMergeDay;
    item.first_seen = "2025-03-12T08:10:00+01:00";
    item.last_seen = lastSeen;
    item.rules = 1;
    return item;
  }

  void saveDay(const std::vector<Item>& items) {
    store_.save(dayFile(items, Clock::isoFmt(now_ - std::chrono::hours(1))));
  }

  TodayFile freshFile(std::vector<Item> items, const std::string& status = "ok") {
    TodayFile file = dayFile(std::move(items), Clock::isoFmt(now_));
    file.status = status;
    file.source.window = {Clock::isoFmt(at(kMergeDay, "06:00")), Clock::isoFmt(now_)};
    return file;
  }

  DayMerge::Merged mergeCounted(TodayFile file, const Ids& finished = {}, const Ids& retired = {},
                                const Ids& verified = {}) {
    return DayMerge::merge(std::move(file), store_.load(), finished, retired, verified, now_);
  }
  TodayFile merge(TodayFile file, const Ids& finished = {}, const Ids& retired = {},
                  const Ids& verified = {}) {
    return mergeCounted(std::move(file), finished, retired, verified).file;
  }

  // Earlier open items r0 to r<n-1>, r0 seen last and each other one a minute before the
  // one before it, written in the file the oldest first.
  static std::vector<Item> ranked(size_t n) {
    std::vector<Item> items;
    for (size_t i = n; i-- > 0;) {
      char seen[40];
      std::snprintf(seen, sizeof seen, "2025-03-12T09:%02zu:00+01:00", 59 - i);
      items.push_back(earlier("r" + std::to_string(i), "Item " + std::to_string(i), seen));
    }
    return items;
  }
  // The ids r<from> down to r<to>, as the file of `ranked` holds them.
  static std::vector<std::string> down(size_t from, size_t to) {
    std::vector<std::string> ids;
    for (size_t i = from + 1; i-- > to;) ids.push_back("r" + std::to_string(i));
    return ids;
  }

  static std::vector<std::string> ids(const TodayFile& file) {
    std::vector<std::string> out;
    for (const Item& i : file.items) out.push_back(i.id);
    return out;
  }

  ScopedEnv tz_{"TZ", "Europe/Paris"};
  TempSupport support_;
  TodayStore store_{support_ / "today.json"};
  const Date now_ = at(kMergeDay, "10:00");
  const std::string nowText_ = Clock::isoFmt(now_);
};

TEST_F(MergeTest, WithoutEarlierItemsTheFreshFileIsOnlyStamped) {
  Item a = fresh("a", "Send the deck to marc@example.com");
  a.say = "I'll send you the deck";
  Item b = a;
  a.first_seen = "2025-03-12T07:00:00+01:00";
  TodayFile out = merge(freshFile({a, b}, "warming_up"));
  ASSERT_EQ(out.items.size(), 2u);  // duplicates are not folded
  EXPECT_EQ(out.status, "warming_up");
  EXPECT_EQ(out.items[0].first_seen, "2025-03-12T07:00:00+01:00");
  EXPECT_EQ(out.items[1].first_seen, nowText_);
  EXPECT_EQ(out.items[0].last_seen, nowText_);
  EXPECT_EQ(out.items[0].rules, 1);
  EXPECT_EQ(out.items[0].due, "2025-03-13");
  EXPECT_EQ(out.items[0].title, "Send the deck to marc@example.com");
}

TEST_F(MergeTest, AnEarlierItemFoundAgainKeepsItsIdentityAndTakesTheNewContent) {
  Item k = earlier("a", "Send the invoice to Acme");
  k.cwd = "/home/me/acme";
  k.due = "2025-03-20";
  k.group = "acme";
  k.rules.reset();
  Item f = fresh("a", "Invoice for Acme");
  f.kind = ItemKind::message;
  f.span = {"08:05", "09:40"};
  f.evidence = {quote("09:40", "the invoice is due tomorrow")};
  saveDay({k});

  TodayFile out = merge(freshFile({f}));
  ASSERT_EQ(out.items.size(), 1u);
  const Item& t = out.items[0];
  EXPECT_EQ(t.title, "Send the invoice to Acme");
  EXPECT_EQ(t.first_seen, k.first_seen);
  EXPECT_EQ(t.say, "fresh say");
  EXPECT_EQ(t.step, "fresh step");
  EXPECT_EQ(t.prompt, "fresh prompt");
  EXPECT_EQ(t.app, "Mail");
  EXPECT_EQ(t.where, "Inbox");
  EXPECT_EQ(t.kind, ItemKind::message);
  EXPECT_EQ(t.evidence, f.evidence);
  EXPECT_EQ(t.cwd, "/home/me/acme");
  EXPECT_EQ(t.group, "acme");
  EXPECT_EQ(t.span, (std::vector<std::string>{"08:05", "09:40"}));
  EXPECT_EQ(t.last_seen, nowText_);
  EXPECT_EQ(t.rules, 1);
  EXPECT_EQ(t.due, "2025-03-13");  // the new words name a day: it replaces the old one
  EXPECT_EQ(out.status, "ok");
}

TEST_F(MergeTest, PairsByIdFirstThenBySameness) {
  Item invoices = earlier("a", "Send invoices to Acme");
  Item globex = earlier("b", "Call Globex");
  Item draft = earlier("c", "Draft the Initech plan");
  draft.status = "running";
  saveDay({invoices, globex, draft});
  Item sameAsInvoices = fresh("g", "Send the invoice to Acme");
  sameAsInvoices.say = "invoice say";
  Item globexById = fresh("b", "Send invoices to Acme");  // the id wins over the title
  globexById.say = "globex say";
  Item draftAgain = fresh("d", "Draft the Initech plan");
  Item other = fresh("h", "Book the Lisbon trip");
  TodayFile out = merge(freshFile({sameAsInvoices, globexById, draftAgain, other}));
  EXPECT_EQ(ids(out), (std::vector<std::string>{"a", "b", "c", "h"}));
  EXPECT_EQ(out.items[0].title, "Send invoices to Acme");
  EXPECT_EQ(out.items[0].say, "invoice say");
  EXPECT_EQ(out.items[1].title, "Call Globex");
  EXPECT_EQ(out.items[1].say, "globex say");
  EXPECT_EQ(out.items[2].status, "running");
  EXPECT_EQ(out.items[2].say, "old say");
  EXPECT_EQ(out.items[2].last_seen, nowText_);
}

TEST_F(MergeTest, SpansStartAtTheEarlierMomentOnlyWithinOneDay) {
  struct Case {
    std::optional<std::string> earlierDay;
    std::vector<std::string> earlierSpan;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {kMergeDay, {"08:10", "08:30"}, {"08:10", "09:40"}},
      {std::nullopt, {"08:10", "08:30"}, {"08:10", "09:40"}},
      {"2025-03-11", {"08:10", "08:30"}, {"09:00", "09:40"}},
      {kMergeDay, {"23:50", "23:59"}, {"23:50", "09:40"}},  // the evening before the window's end
      {kMergeDay, {}, {"", "09:40"}},
  };
  for (const Case& c : cases) {
    Item k = earlier("a", "Send the invoice");
    k.day = c.earlierDay;
    k.span = c.earlierSpan;
    saveDay({k});
    EXPECT_EQ(merge(freshFile({fresh("a", "Send the invoice")})).items[0].span, c.expected)
        << c.earlierSpan.size();
  }
}

TEST_F(MergeTest, DoneItemsShipRetiredOnesLeaveAndOthersStay) {
  Item done = earlier("done", "Pay the rent");
  done.due = "2025-03-14";
  done.run = tidewell::Run{};
  Item shipped = earlier("shipped", "Already shipped");
  shipped.status = "shipped";
  shipped.who = "agent";
  Item gone = earlier("gone", "Reply to Marc");
  Item running = earlier("running", "Draft the plan");
  running.status = "running";
  running.due = "2025-03-20";
  Item both = earlier("both", "Answer Anna");
  Item idle = earlier("idle", "Idle item");
  idle.rules.reset();
  saveDay({done, shipped, gone, running, both, idle});

  Item foundAgain = fresh("done", "Pay the rent");
  Item runningAgain = fresh("running", "Draft the plan tomorrow");
  TodayFile out = merge(freshFile({foundAgain, runningAgain}), {"done", "shipped", "both"},
                        {"gone", "running", "both"}, {"idle"});
  EXPECT_EQ(ids(out), (std::vector<std::string>{"done", "shipped", "running", "both", "idle"}));
  const Item& d = out.items[0];
  EXPECT_EQ(d.status, "shipped");
  EXPECT_EQ(d.who, "me");
  EXPECT_FALSE(d.run);
  EXPECT_FALSE(d.due);
  EXPECT_EQ(d.last_seen, nowText_);
  EXPECT_EQ(d.say, "old say");  // the fresh sighting is consumed
  EXPECT_EQ(out.items[1], shipped);
  const Item& r = out.items[2];
  EXPECT_EQ(r.status, "running");
  EXPECT_EQ(r.due, "2025-03-20");
  EXPECT_EQ(r.say, "old say");
  EXPECT_EQ(r.last_seen, nowText_);
  // Proved done in the same pass that would retire it: shipped, not dropped.
  EXPECT_EQ(out.items[3].status, "shipped");
  const Item& i = out.items[4];
  EXPECT_EQ(i.last_seen, idle.last_seen);
  EXPECT_EQ(i.rules, 1);
}

TEST_F(MergeTest, UnpairedEarlierItemsGetDueDatesAndVerifiedOnesCurrentRules) {
  Item tomorrow = earlier("t", "Call the bank tomorrow");
  tomorrow.rules.reset();
  Item stale = earlier("s", "Old rules");
  stale.rules.reset();
  Item shipped = earlier("x", "Shipped tomorrow");
  shipped.status = "shipped";
  saveDay({tomorrow, stale, shipped});
  TodayFile out = merge(freshFile({}), {}, {}, {"s"});
  ASSERT_EQ(out.items.size(), 3u);
  EXPECT_EQ(out.items[0].due, "2025-03-13");
  EXPECT_FALSE(out.items[0].rules);
  EXPECT_EQ(out.items[1].rules, 1);
  EXPECT_FALSE(out.items[2].due);
}

TEST_F(MergeTest, KeepsTheTwentyMostRecentlySeenOpenItemsInTheirOrder) {
  std::vector<Item> items;
  for (int i = 0; i < 25; ++i) {
    char seen[40];
    std::snprintf(seen, sizeof seen, "2025-03-12T0%d:%02d:00+01:00", 8 + (i % 2), i);
    items.push_back(earlier("e" + std::to_string(i), "Item " + std::to_string(i), seen));
  }
  Item shipped = earlier("shipped", "Shipped", "2025-03-11T11:00:00+01:00");
  shipped.status = "shipped";
  Item running = earlier("running", "Running", "2025-03-11T11:00:00+01:00");
  running.status = "running";
  items.insert(items.begin() + 3, shipped);
  items.push_back(running);
  saveDay(items);

  TodayFile out = merge(freshFile({}));
  // Seen at 08:xx: the even ones; the oldest five are e0, e2, e4, e6 and e8.
  std::vector<std::string> expected = {"e1", "shipped", "e3", "e5", "e7"};
  for (int i = 9; i < 25; ++i) expected.push_back("e" + std::to_string(i));
  expected.push_back("running");
  EXPECT_EQ(ids(out), expected);
}

TEST_F(MergeTest, OnlyTheOpenItemsTheBoundKeepsFirstArePairedAndFolded) {
  // r<k> of `ranked(n)` given another title.
  auto titled = [](std::vector<Item> items, size_t k, const std::string& title) {
    items[items.size() - 1 - k].title = title;
    return items;
  };
  auto plus = [](auto a, const decltype(a)& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  using Names = std::vector<std::string>;
  Item running = earlier("run", "Draft the Initech plan", "2025-03-12T07:00:00+01:00");
  running.status = "running";
  Item shipped = earlier("ship", "Book the Lisbon trip", "2025-03-12T07:00:00+01:00");
  shipped.status = "shipped";
  const Item invoice = fresh("g", "Send the invoice to Acme");
  struct Case {
    const char* name;
    std::vector<Item> earlier;
    std::vector<Item> fresh;
    Ids retired;
    std::vector<std::string> kept;
    size_t leftOut;  // open items past the bound
  };
  const Case cases[] = {
      {"an item within the bound pairs with a fresh sighting of it",
       titled(ranked(20), 19, "Send invoices to Acme"),
       {invoice},
       {},
       down(19, 0),
       0},
      {"one past it does not: the sighting is a new item and the oldest two leave",
       titled(ranked(21), 20, "Send invoices to Acme"),
       {invoice},
       {},
       plus(down(18, 0), Names{"g"}),
       2},
      {"one past it found again by its id is paired all the same",
       ranked(21),
       {fresh("r20", "Item 20")},
       {},
       plus(Names{"r20"}, down(18, 0)),
       1},
      {"the room a fold leaves goes to the next most recently seen",
       titled(titled(ranked(22), 1, "Send invoices to Acme"), 0, "Send the invoice to Acme"),
       {},
       {},
       down(20, 1),
       1},
      {"and so does the room of a retired item", ranked(21), {}, {"r0"}, down(20, 1), 0},
      {"items that are not open are all kept",
       plus(ranked(21), {running, shipped}),
       {},
       {},
       plus(down(19, 0), Names{"run", "ship"}),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saveDay(c.earlier);
    const DayMerge::Merged out = mergeCounted(freshFile(c.fresh), {}, c.retired);
    EXPECT_EQ(ids(out.file), c.kept);
    EXPECT_EQ(out.leftOut, c.leftOut);
  }
}

TEST_F(MergeTest, FoldsSightingsOfOneThingAndDropsRepeatedIds) {
  Item k = earlier("a", "Send the invoice");
  saveDay({k});
  Item f1 = fresh("a", "Send the invoice");
  Item f2 = fresh("a", "Send the invoice again");
  f2.say = "second sighting";
  TodayFile out = merge(freshFile({f1, f2}));
  ASSERT_EQ(ids(out), std::vector<std::string>{"a"});
  EXPECT_EQ(out.items[0].title, "Send the invoice");
  EXPECT_EQ(out.items[0].say, "fresh say");

  // A running item folds with nothing; a second item with its id is left out.
  k.status = "running";
  saveDay({k});
  out = merge(freshFile({f1, f2}));
  ASSERT_EQ(ids(out), std::vector<std::string>{"a"});
  EXPECT_EQ(out.items[0].status, "running");
}

TEST_F(MergeTest, MasksPersonalDataAndKeepsAnErrorStatus) {
  Item k = earlier("a", "Write to marc.dupont@example.com");
  k.say = "Call +33 6 12 34 56 78";
  saveDay({k});
  TodayFile out = merge(freshFile({}, "error"));
  EXPECT_EQ(out.status, "error");
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_EQ(out.items[0].title.find("marc.dupont"), std::string::npos);
  EXPECT_EQ(out.items[0].say.find("12 34 56"), std::string::npos);

  // Nothing left: the status stays as the pass set it.
  saveDay({});
  EXPECT_EQ(merge(freshFile({}, "warming_up")).status, "warming_up");
  saveDay({k});
  EXPECT_EQ(merge(freshFile({}, "warming_up")).status, "ok");
}

TEST(Collapse, FoldsOnlyOpenItemsThatAreTheSameThing) {
  std::vector<Item> items = {
      openItem("a", "Send invoices to Acme"),
      openItem("b", "Review login page design notes", ItemKind::document),
      openItem("c", "Send the invoice to Acme"),
      openItem("d", "Review logout page design notes", ItemKind::document),
      openItem("e", "Send invoice to Globex"),
  };
  std::vector<std::string> ids;
  for (const Item& i : DayMerge::collapse(items)) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "d", "e"}));
}

// A word of letters only, distinct for each number.
std::string wordOf(size_t n) {
  std::string word = "qq";
  for (; n; n /= 26) word += static_cast<char>('a' + n % 26);
  return word + "x";
}

TEST(Collapse, ADayOfThousandsComparesEachItemOnlyWithTheItemsItMayBeTheSameAs) {
  // Distinct things, their titles sharing two words, each seen again twice further down
  // the list: once with a title of the same words and one more, once with another title
  // but a quote that holds the first one's. Every quote begins alike.
  const size_t things = 400;
  std::vector<Item> items;
  for (size_t round = 0; round < 3; ++round) {
    for (size_t i = 0; i < things; ++i) {
      const std::string a = wordOf(3 * i), b = wordOf(3 * i + 1), c = wordOf(3 * i + 2);
      const std::string said =
          "Sent from my phone, write above this line. On screen " + a + " then " + b + " and " + c;
      const std::string title = round == 0   ? "reply " + a + " " + b + " weekly"
                                : round == 1 ? "weekly " + b + " " + a + " reply today"
                                             : "check " + wordOf(3 * things + i);
      items.push_back(openItem(std::to_string(round) + "-" + std::to_string(i), title,
                               ItemKind::email,
                               {quote("09:00", round == 2 ? "well, " + said + "." : said)}));
    }
  }
  const DayMerge::Folded folded = DayMerge::fold(items);

  ASSERT_EQ(folded.items.size(), things);
  for (size_t i = 0; i < things; ++i) {
    EXPECT_EQ(folded.items[i].id, "0-" + std::to_string(i));
    EXPECT_EQ(folded.from[i], (std::vector<size_t>{i, things + i, 2 * things + i}));
  }
  // Comparing every pair would take tens of thousands; each later sighting needs one.
  EXPECT_LE(folded.compared, 4 * things);
}

TEST(Collapse, TheFirstSightingAbsorbsLaterOnes) {
  Item y = openItem("a", "Send the invoice", ItemKind::other, {quote("08:00", "old")});
  y.last_seen = "2025-03-12T08:00:00+01:00";
  y.first_seen = "2025-03-12T08:00:00+01:00";
  y.rules = 1;
  y.say = "old";
  Item x = openItem("a", "Send the invoice!", ItemKind::email, {quote("09:00", "new")});
  x.last_seen = "2025-03-12T09:00:00+01:00";
  x.first_seen = "2025-03-11T18:00:00+01:00";
  x.say = "new";
  x.day = "2025-03-12";
  x.due = "2025-03-14";
  x.group = "g";
  Item shipped = x;
  shipped.status = "shipped";
  Item desktop = x;
  desktop.kind = ItemKind::desktop;

  std::vector<Item> out = DayMerge::collapse({y, x, shipped, desktop});
  ASSERT_EQ(out.size(), 3u);
  const Item& folded = out[0];
  EXPECT_EQ(folded.title, "Send the invoice");
  EXPECT_EQ(folded.say, "new");
  EXPECT_EQ(folded.evidence, x.evidence);
  EXPECT_EQ(folded.day, "2025-03-12");
  EXPECT_EQ(folded.kind, ItemKind::email);
  EXPECT_FALSE(folded.rules);  // unknown rules count as the oldest
  EXPECT_EQ(folded.due, "2025-03-14");
  EXPECT_EQ(folded.group, "g");
  EXPECT_EQ(folded.first_seen, "2025-03-11T18:00:00+01:00");

  // An older sighting changes no content; known rules stay when older.
  x.last_seen = "2025-03-12T07:00:00+01:00";
  x.rules = 0;
  x.first_seen.reset();
  out = DayMerge::collapse({y, x});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].say, "old");
  EXPECT_EQ(out[0].rules, 0);
  EXPECT_EQ(out[0].first_seen, y.first_seen);
}

}  // namespace
}  // namespace tidewell
