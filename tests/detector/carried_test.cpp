#include <gtest/gtest.h>

#include "common/text.h"
#include "detector/carried.h"
#include "detector/item_builders.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using namespace testkit;
using std::chrono::seconds;

class CarriedTest : public ::testing::Test {
 protected:
  ScopedEnv tz_{"TZ", "Europe/Paris"};
  const std::string day_ = "2025-03-12";
  const Date now_ = at(day_, "10:00");
};

TEST_F(CarriedTest, KeepsItemsForADayAndRunningOnesAlways) {
  EXPECT_TRUE(CarriedItems::carried(std::nullopt, now_).empty());
  EXPECT_TRUE(CarriedItems::carried(dayFile({}, Clock::isoFmt(now_)), now_).empty());

  Item unseen = openItem("a", "Reply to Marc");
  Item running = openItem("b", "Draft the plan");
  running.status = "running";
  Item broken = openItem("c", "Broken time");
  broken.last_seen = "yesterday";
  Item brokenRunning = broken;
  brokenRunning.id = "d";
  brokenRunning.status = "running";
  Item exact = openItem("e", "Exactly a day");
  exact.last_seen = Clock::isoFmt(now_ - seconds(86400));
  Item younger = openItem("f", "A second younger");
  younger.last_seen = Clock::isoFmt(now_ - seconds(86399));
  std::vector<Item> items = {unseen, running, broken, brokenRunning, exact, younger};

  std::string at23h = Clock::isoFmt(now_ - std::chrono::hours(23));
  std::vector<Item> recent = CarriedItems::carried(dayFile(items, at23h), now_);
  std::vector<std::string> ids;
  for (const Item& i : recent) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "d", "f"}));
  EXPECT_EQ(recent[0].last_seen, at23h);
  EXPECT_EQ(recent[2].last_seen, "yesterday");

  std::vector<Item> old =
      CarriedItems::carried(dayFile(items, Clock::isoFmt(now_ - std::chrono::hours(25))), now_);
  ids.clear();
  for (const Item& i : old) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "d", "f"}));
}

TEST_F(CarriedTest, LastProofPlacesEvidenceOnItsDay) {
  Item item = openItem("a", "Reply to Marc", ItemKind::email,
                       {quote("09:10", "first"), quote("09:40", "second"), quote("9:5", "bad")});
  item.day = day_;
  EXPECT_EQ(CarriedItems::lastProof(item, now_), at(day_, "09:40"));

  // Evidence after the span's end lies on the day before.
  item.span = {"23:30", "00:10"};
  item.evidence = {quote("23:55", "late"), quote("00:05", "early")};
  EXPECT_EQ(CarriedItems::lastProof(item, now_), at(day_, "00:05"));
  item.evidence.pop_back();
  EXPECT_EQ(CarriedItems::lastProof(item, now_), at("2025-03-11", "23:55"));

  // Without a day: the day of the last sighting, else of the window's end.
  Item undated = openItem("b", "Undated", ItemKind::email, {quote("08:00", "x")});
  undated.last_seen = "2025-03-10T18:00:00+01:00";
  EXPECT_EQ(CarriedItems::lastProof(undated, now_), at("2025-03-10", "08:00"));
  undated.last_seen.reset();
  EXPECT_EQ(CarriedItems::lastProof(undated, now_), at(day_, "08:00"));
  undated.evidence.clear();
  EXPECT_FALSE(CarriedItems::lastProof(undated, now_));
}

TEST_F(CarriedTest, DoneProofsAreAcceptedOnlyWhenLaterAndTheirs) {
  Item item = openItem("a", "Send the invoice to Acme", ItemKind::email,
                       {quote("09:30", "Could you send the invoice for March?", 100)});
  item.day = day_;
  const std::string sent = Text::norm("Invoice sent to Acme, thanks");
  Timeline::Segment mail = segment("s1", "Mail",
                                   {{"f90", "09:00", "Invoice sent to Acme, thanks"},
                                    {"f101", "09:30", "Invoice sent to Acme, thanks"}});
  Timeline::Segment sameFrame =
      segment("s2", "Mail", {{"f100", "09:30", "Invoice sent to Acme, thanks"}});
  Timeline::Segment audio =
      segment("s3", "Conversation", {{"a4", "09:30", "invoice sent to acme, thanks"}});
  Timeline::Segment later =
      segment("s4", "Mail", {{"f120", "09:45", "Invoice sent to Acme, thanks"}});
  Timeline::Segment chat =
      assistantChat("s5", {{"f130", "09:50", "Invoice sent to Acme, thanks"},
                           {"f131", "09:51", "Invoice sent to Acme, thanks?", true}});
  Timeline::Segment typed =
      assistantChat("s6", {{"f140", "09:55", "Invoice sent to Acme, thanks", true}});

  struct Case {
    const char* name;
    std::vector<Timeline::Segment> segments;
    std::string quote;
    CarriedItems::DoneVerdict verdict;
  };
  const Case cases[] = {
      {"later frame in the same minute", {mail}, sent, {true, ""}},
      {"a later minute", {later}, sent, {true, ""}},
      {"the proof's own frame", {sameFrame}, sent, {false, "not later than the item's last proof"}},
      {"audio in the same minute", {audio}, sent, {false, "not later than the item's last proof"}},
      {"absent", {}, sent, {false, "quote not on screen"}},
      {"own quote inside", {later}, "send the invoice", {false, "quote is the item's own proof"}},
      {"own quote around",
       {later},
       Text::norm("Could you send the invoice for March? Sure"),
       {false, "quote is the item's own proof"}},
      {"assistant only", {chat}, sent, {false, "the line is an assistant's text"}},
      {"assistant and an earlier line",
       {sameFrame, chat},
       sent,
       {false, "the line is an assistant's text"}},
      {"typed by the person into a chat", {chat, typed}, sent, {true, ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CarriedItems::doneProof(c.quote, item, timeline(c.segments), now_), c.verdict)
        << c.name;
  }

  Item bare = openItem("b", "No evidence");
  EXPECT_EQ(CarriedItems::doneProof(sent, bare, timeline({later}), now_),
            (CarriedItems::DoneVerdict{false, "not later than the item's last proof"}));
}

TEST_F(CarriedTest, LinesAfterTheWindowEndsClockTimeLieOnTheDayBefore) {
  Date end = at(day_, "00:20");
  Item item = openItem("a", "Reply to Marc", ItemKind::email, {quote("00:10", "the contract")});
  item.day = day_;
  item.span = {"00:05", "00:10"};
  Timeline lateLine = timeline({segment("s1", "Mail", {{"f9", "23:50", "all signed and done"}})});
  EXPECT_EQ(CarriedItems::doneProof("all signed and done", item, lateLine, end).reason,
            "not later than the item's last proof");
  Timeline early = timeline({segment("s1", "Mail", {{"f9", "00:15", "all signed and done"}})});
  EXPECT_TRUE(CarriedItems::doneProof("all signed and done", item, early, end).accepted);
}

TEST_F(CarriedTest, MessageItemsAreRetiredWhenThePersonWroteOrAnsweredThem) {
  const std::string ask = "Can you send me the invoice please?";
  const std::string theirs = "The March invoice is attached here";
  Timeline::Segment chat =
      segment("s1", "Slack", {{"f1", "09:00", ask, true}, {"f2", "09:05", "sure, later"}});
  chat.thread = "chat";
  Timeline::Segment mail = segment("s2", "Mail", {{"f3", "09:10", theirs, {}, "Marc", true}});
  mail.thread = "mail";
  Timeline::Segment doubtful =
      segment("s3", "Slack", {{"f4", "09:20", "Meet me at the office at 3"}});
  doubtful.thread = "chat";
  doubtful.peerTyping = true;
  Timeline::Segment unthreaded = segment("s4", "Notes", {{"f5", "09:30", ask, true}});
  Timeline tl = timeline({chat, mail, doubtful, unthreaded});

  std::vector<Item> items = {
      openItem("own", "Send the invoice", ItemKind::message, {quote("09:00", ask, 1, "Slack")}),
      openItem("answered", "Check the invoice", ItemKind::email, {quote("09:10", theirs, 3)}),
      openItem("doubt", "Meet Marc", ItemKind::other,
               {quote("09:20", "Meet me at the office at 3", 4, "Slack")}),
      openItem("doc", "Invoice doc", ItemKind::document, {quote("09:00", ask, 1, "Slack")}),
      openItem("wrongTime", "Send it", ItemKind::message, {quote("09:01", ask, 1, "Slack")}),
      openItem("notes", "From notes", ItemKind::message, {quote("09:30", ask, 5, "Notes")}),
  };
  Item shipped = items[0];
  shipped.id = "shipped";
  shipped.status = "shipped";
  items.push_back(shipped);

  std::vector<CarriedItems::Retirement> retired = CarriedItems::retiredByDirection(items, tl);
  EXPECT_EQ(
      retired,
      (std::vector<CarriedItems::Retirement>{
          {"own", "Send the invoice",
           "unsupported: direction, the quoted message was written by you"},
          {"answered", "Check the invoice", "unsupported: direction, you already replied to it"}}));
}

TEST_F(CarriedTest, DirectionQuotesCountFromFifteenCharacters) {
  for (const auto& [text, retires] :
       {std::pair<std::string, bool>{"Could  you   sign", false},  // 14 once normalised
        std::pair<std::string, bool>{"could you sign?", true}}) {
    Timeline::Segment chat = segment("s1", "Slack", {{"f1", "09:00", text, true}});
    chat.thread = "chat";
    std::vector<Item> items = {
        openItem("a", "Sign it", ItemKind::message, {quote("09:00", text, 1, "Slack")})};
    EXPECT_EQ(CarriedItems::retiredByDirection(items, timeline({chat})).size(), retires ? 1u : 0u)
        << text;
  }
}

}  // namespace
}  // namespace tidewell
