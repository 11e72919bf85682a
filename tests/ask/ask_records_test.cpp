/*
 * Pins the JSON form of the Ask records: which keys get written, in what order, and what is
 * accepted when they are read back. Records leave through toJson or AskJson::text and return
 * through fromJson, so the round trips hold the two directions together. The strict cases start
 * from one readable answer and damage a single key per copy.
 */
#include "ask/ask_records.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

TEST(AskRecords, AbsentOptionalsAreLeftOutAndPresentEmptiesKept) {
  const AskMoment moment{
      1, "2026-03-04T09:05:00+01:00", "09:05", "Safari", "", {}, "q", {}, {}, "screen"};
  // Ten fields less the three given as {} leave seven keys; the empty string after "Safari" still
  // counts as one.
  EXPECT_EQ(moment.toJson().size(), 7u);
  EXPECT_FALSE(moment.toJson().contains("url"));

  AskAction draft{"draft_email", "Write to her"};
  draft.to = "";
  draft.subject = "";
  draft.body = "Hi";
  // Keys come out in alphabetical order, not in the order they were set, so whole strings can be
  // compared.
  EXPECT_EQ(AskJson::text(draft),
            R"({"body":"Hi","kind":"draft_email","label":"Write to her","subject":"","to":""})");

  EXPECT_EQ(AskJson::text(AskStep{"found", "index", "Léa"}),
            R"({"count":0,"icons":{},"matches":[],"ms":0,"phase":"found","sources":[],)"
            R"("term":"Léa","text":"","via":"index"})");

  AskAction open{"open_url", "Open"};
  open.url = "https://example.com/a/b";
  // Slashes must stay plain; written as \/ the address would not be found.
  EXPECT_NE(AskJson::text(open).find("https://example.com/a/b"), std::string::npos);
}

TEST(AskRecords, ReadsBackWhatItWrites) {
  AskAnswer answer;
  answer.id = "ask-1a2b3c4d";
  answer.question = "who?";
  answer.answer = "Léa.";
  answer.lang = "fr";
  answer.moments = {{2, "2026-03-04T09:05:00+01:00", "09:05", "Mail", "Inbox",
                     "https://mail.example.com", "quote", 42, "frames/42.jpg", "screen"}};
  answer.actions = {{"copy", "Copier", {}, "Léa"}};
  answer.asked_at = "2026-03-04T10:00:00+01:00";
  answer.status = "ok";
  answer.range = std::vector<std::string>{"a", "b"};
  EXPECT_EQ(AskAnswer::fromJson(answer.toJson()), answer);

  AskStep step{"found", "screenpipe", "x", {{"Mail", 3}}, 4, {{"09:05", "Mail", "w", "q", "h"}}, "",
               12};
  step.matches[0].thumb = "frames/1.jpg";
  EXPECT_EQ(AskStep::fromJson(step.toJson()), step);
}

TEST(AskRecords, StrictReading) {
  Json answer = AskAnswer{"ask-1", "q", "a", "en", {}, {}, "t", "ok"}.toJson();
  // A null error reads as no error. It stays in the object, so the copies below carry it too.
  answer["error"] = nullptr;
  EXPECT_FALSE(AskAnswer::fromJson(answer).error);
  answer["unknown"] = 3;
  EXPECT_NO_THROW(AskAnswer::fromJson(answer));

  struct Case {
    const char* key;
    Json value;  // null removes the key
  };
  for (const auto& c : std::vector<Case>{
           {"status", nullptr}, {"moments", Json::object()}, {"error", 3}, {"lang", false}}) {
    Json broken = answer;
    if (c.value.is_null()) {
      broken.erase(c.key);
    } else {
      broken[c.key] = c.value;
    }
    EXPECT_THROW(AskAnswer::fromJson(broken), JsonShapeError) << c.key;
  }
  Json moment = AskMoment{1, "a", "t", "app", "w", {}, "q", {}, {}, "screen"}.toJson();
  // A fraction is no valid ref, and one bad moment makes the whole answer unreadable.
  moment["ref"] = 1.5;
  Json withBadMoment = answer;
  withBadMoment["moments"] = Json::array({moment});
  EXPECT_THROW(AskAnswer::fromJson(withBadMoment), JsonShapeError);
}

TEST(AskRecords, QueryEquality) {
  EXPECT_EQ((AskQuery{"budget", {}, {}}), (AskQuery{"budget", {}, {}}));
  EXPECT_NE((AskQuery{"budget", "", {}}), (AskQuery{"budget", {}, {}}));
  EXPECT_EQ(AskJson::text(AskQuery{{}, {}, "Slack"}), R"({"window":"Slack"})");
}

}  // namespace
}  // namespace tidewell
