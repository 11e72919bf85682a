#include <gtest/gtest.h>

#include "detector/detector.h"
#include "detector/item_identity.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using Words = std::set<std::string>;

Item item(std::string id, ItemKind kind, std::string title, std::vector<std::string> quotes = {}) {
  Item out;
  out.id = std::move(id);
  out.kind = kind;
  out.title = std::move(title);
  for (std::string& q : quotes) out.evidence.push_back({std::nullopt, "09:00", "Mail", q});
  return out;
}

TEST(DetectorIdentity, NamesAndWordsOfTitles) {
  EXPECT_EQ(ItemIdentity::names("Send invoices to Acme"), Words({"acme"}));
  EXPECT_EQ(ItemIdentity::names("Acme invoice"), Words());
  EXPECT_EQ(ItemIdentity::names("Call Zoë at Café-Nord, then ÉTÉ 2026"),
            Words({"zoë", "café", "nord", "été"}));
  EXPECT_EQ(ItemIdentity::words("Send invoices to Acme"), Words({"send", "invoice", "acme"}));
  EXPECT_EQ(ItemIdentity::words("Send the invoice to Acme"), Words({"send", "invoice", "acme"}));
  EXPECT_EQ(ItemIdentity::words("Décembre résumés"), Words({"decembre", "resume"}));
  EXPECT_EQ(ItemIdentity::words("tests bus class go about THE back-end"),
            Words({"test", "bus", "clas", "end"}));
  EXPECT_EQ(ItemIdentity::stop().size(), 13u);
}

TEST(DetectorIdentity, SameThingTable) {
  const Item invoices = item("a", ItemKind::email, "Send invoices to Acme");
  const Item login = item("c", ItemKind::design, "Review login page design notes",
                          {"the header still overlaps the form on mobile"});
  const Item logout = item("d", ItemKind::design, "Review logout page design notes",
                           {"the header still overlaps the form on mobile"});
  struct Case {
    const char* name;
    Item a, b;
    bool same;
  } cases[] = {
      {"same id", item("x", ItemKind::code, "One"), item("x", ItemKind::email, "Two"), true},
      {"overlapping titles", invoices, item("b", ItemKind::email, "Send the invoice to Acme"),
       true},
      {"other kind is a wildcard", invoices, item("b", ItemKind::other, "Send the invoice to Acme"),
       true},
      {"kinds differ", invoices, item("b", ItemKind::code, "Send the invoice to Acme"), false},
      {"names differ", item("a", ItemKind::email, "Send invoice to Acme", {"same quote text here"}),
       item("b", ItemKind::email, "Send invoice to Globex", {"same quote text here"}), false},
      {"look-alike words, shared quote", login, logout, true},
      {"look-alike words, no shared quote",
       item("c", ItemKind::design, "Review login page design notes"),
       item("d", ItemKind::design, "Review logout page design notes"), false},
      {"a quote holding both look-alike words",
       item("c", ItemKind::design, "Review login page design notes",
            {"the login and logout pages share the header"}),
       logout, false},
      {"one shared word, long quote contained",
       item("e", ItemKind::code, "Fix flaky build", {"error: linker failed on libtidewell.a"}),
       item("f", ItemKind::code, "Investigate build",
            {"Error: linker failed on libtidewell.a (exit 1)"}),
       true},
      {"one shared word, short quote only contained",
       item("e", ItemKind::code, "Fix flaky build", {"linker failed"}),
       item("f", ItemKind::code, "Investigate build", {"linker failed (exit 1)"}), false},
      {"a quote tells overlapping titles apart",
       item("g", ItemKind::email, "Send Q3 budget numbers report", {"budget numbers for Q3"}),
       item("h", ItemKind::email, "Send Q3 sales numbers report", {"numbers: sales vs budget"}),
       false},
      {"empty quotes are not shared", item("i", ItemKind::code, "Fix flaky build", {""}),
       item("j", ItemKind::code, "Investigate build", {""}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemIdentity::same(c.a, c.b), c.same) << c.name;
    EXPECT_EQ(ItemIdentity::same(c.b, c.a), c.same) << c.name << " (swapped)";
  }
}

TEST(DetectorIdentity, MomentsFallOnTheirDayAndSortInTimeOrder) {
  testkit::ScopedEnv tz("TZ", "UTC");
  const Date end = *Clock::parse("2026-03-03T00:20:00Z");
  EXPECT_EQ(ItemIdentity::spanDay("23:50", end), "2026-03-02");
  EXPECT_EQ(ItemIdentity::spanDay("00:20", end), "2026-03-03");
  EXPECT_EQ(ItemIdentity::spanDay("00:05", end), "2026-03-03");
  EXPECT_EQ(ItemIdentity::byMoment({"00:10", "23:50", "", "9:00", "23:40", "00:10"}, end),
            std::vector<std::string>({"", "9:00", "23:40", "23:50", "00:10", "00:10"}));
  const Date noon = *Clock::parse("2026-03-03T12:00:00Z");
  EXPECT_EQ(ItemIdentity::byMoment({"11:00", "09:00", "10:30"}, noon),
            std::vector<std::string>({"09:00", "10:30", "11:00"}));
}

TEST(DetectorIdentity, MomentsFollowTheLocalTimeZone) {
  testkit::ScopedEnv tz("TZ", "Europe/Paris");
  const Date end = *Clock::parse("2026-03-02T23:30:00Z");  // 00:30 on the 3rd in Paris
  EXPECT_EQ(ItemIdentity::spanDay("00:10", end), "2026-03-03");
  EXPECT_EQ(ItemIdentity::spanDay("23:55", end), "2026-03-02");
}

}  // namespace
}  // namespace tidewell
