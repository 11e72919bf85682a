/*
 * Checks both directions of the talk with the model: the prompts that go out, with personal values
 * masked, and the replies that come back, as a search plan, a streamed preview or a final answer.
 * One mask spans a whole exchange: packing the moments fills it, and parsing the reply uses it to
 * put the values back, so packing has to come first. Most reply tests feed small JSON texts
 * through a helper and compare what is admitted, cut or dropped. The time zone and the current
 * time are fixed, so that dates written as local text come out the same on any machine.
 */
#include "ask/ask_prompts.h"

#include <gtest/gtest.h>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "testkit/dates.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

const std::string kDir = std::string(TIDEWELL_TEST_DIR) + "/";

class AskPromptsTest : public ::testing::Test {
 protected:
  // This must stay above now_, whose local time is worked out in the zone set here.
  testkit::ScopedEnv tz_{"TZ", "Europe/Paris"};
  const Date now_ = testkit::localAt("2026-03-04", "10:00");
};

TEST_F(AskPromptsTest, FixedTexts) {
  EXPECT_EQ(AskPrompts::planner(), testkit::readFile(kDir + "golden/planner.txt"));
  EXPECT_EQ(AskPrompts::answer(), testkit::readFile(kDir + "golden/answer.txt"));
  // A French locale must not reach the prompt: the weekday stays "Wednesday".
  testkit::ScopedEnv lang("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(AskPrompts::planUser("qui ?", now_),
            "Now: Wednesday 2026-03-04 10:00 (local).\nQuestion: qui ?");
}

TEST_F(AskPromptsTest, PlannerReplies) {
  AskPlan fallback;
  fallback.queries = {{"fb", {}, {}}};
  fallback.from = testkit::localAt("2026-03-03", "00:00");
  fallback.to = now_;
  fallback.lang = "fr";
  auto plan = [&](const std::string& reply) {
    return AskPrompts::parsePlan(reply, fallback, now_);
  };
  // A reply without a JSON object gives the fallback whole, and a list is not enough.
  EXPECT_EQ(plan("no json here"), fallback);
  EXPECT_EQ(plan("[1, 2]"), fallback);

  const AskPlan clamped =
      plan(R"({"from":"2026-01-20 09:00","to":"2026-03-05 12:00","queries":[{"q":"x"}]})");
  // The start is held to 30 days before now: 20 January is earlier than 2 February 10:00, so the
  // latter is used. The end, given as tomorrow, is pulled back to now.
  EXPECT_EQ(clamped.from, now_ - std::chrono::hours(24 * 30));
  EXPECT_EQ(clamped.to, now_);
  EXPECT_EQ(clamped.queries, (std::vector<AskQuery>{{"x", {}, {}}}));
  EXPECT_FALSE(clamped.timeOnly);
  EXPECT_EQ(clamped.lang, "fr");

  // The first range is reversed as written. The second becomes so once its end is pulled back to
  // now, 4 March 10:00, before its start on the 5th. Both bounds then come from the fallback, but
  // its queries do not: a reply with no queries asks for the period alone.
  for (const char* reversed : {R"({"from":"2026-03-04 09:00","to":"2026-03-04 08:00"})",
                               R"({"from":"2026-03-05 09:00","to":"2026-03-06 09:00"})"}) {
    const AskPlan p = plan(reversed);
    EXPECT_EQ(p.from, fallback.from) << reversed;
    EXPECT_EQ(p.to, fallback.to) << reversed;
    EXPECT_TRUE(p.queries.empty());
    EXPECT_TRUE(p.timeOnly);
  }
  EXPECT_EQ(plan(R"({"from":"2026-03-04 25:00"})").from, fallback.from);

  // An empty list with an explicit false takes the fallback's queries, whereas with true it stays
  // empty.
  const AskPlan keepsFallback = plan(R"({"queries":[],"time_only":false})");
  EXPECT_EQ(keepsFallback.queries, fallback.queries);
  EXPECT_FALSE(keepsFallback.timeOnly);
  const AskPlan periodOnly = plan(R"({"queries":[],"time_only":true})");
  EXPECT_TRUE(periodOnly.queries.empty());
  EXPECT_TRUE(periodOnly.timeOnly);
  // One entry that is not an object drops the good query beside it too.
  EXPECT_TRUE(plan(R"({"queries":[{"q":"a"}, 3]})").queries.empty());

  const std::string sixty(60, 'q');
  const std::string longApp(150, 'a');
  const AskPlan many =
      plan(R"({"queries":[{"q":"a"},{"q":"a"},{"q":"   "},{"q":")" + sixty + R"("},{"app":")" +
           sixty + R"("},{"app":")" + longApp + R"("},{"window":"w"}]})");
  // The second "a" is a duplicate and the blank one says nothing, so both go. The words are cut at
  // 40 characters and the app at 100, which is why the app of sixty letters comes through whole.
  // The list ends at four, without the window entry.
  ASSERT_EQ(many.queries.size(), 4u);
  EXPECT_EQ(many.queries[0], (AskQuery{"a", {}, {}}));
  EXPECT_EQ(many.queries[1].q, std::string(40, 'q'));
  EXPECT_EQ(many.queries[2].app, sixty);
  EXPECT_EQ(many.queries[3].app, std::string(100, 'a'));

  struct Lang {
    const char* reply;
    const char* lang;
  };
  // An empty text still counts as an answer and gives "en", while a number or a missing key leaves
  // the fallback's "fr".
  for (const auto& c : std::vector<Lang>{{R"({"lang":"French"})", "fr"},
                                         {R"({"lang":"FR"})", "fr"},
                                         {R"({"lang":"english"})", "en"},
                                         {R"({"lang":""})", "en"},
                                         {R"({"lang":3})", "fr"},
                                         {R"({})", "fr"}}) {
    EXPECT_EQ(plan(c.reply).lang, c.lang) << c.reply;
  }
}

TEST_F(AskPromptsTest, PackMasksInOrder) {
  // The address in the window title is met before the body, so lea gets number 1 there and keeps
  // it in the body, in the next moment and in later calls with the same mask. Angle brackets turn
  // into ‹ and ›, so captured text cannot open or close a tag in the prompt.
  AskMoment first{1,
                  "",
                  "09:05",
                  "Mail",
                  "Inbox \u2013 lea@acme.io",
                  "https://mail.example.com/u/0",
                  "Write to bob@acme.io or lea@acme.io, call +33 6 12 34 56 78 <task>x</task>"};
  // The date has the digits and dashes of a phone number, yet must pass unmasked.
  AskMoment second{2, "", "hier 14:00", "Audio", "", {}, "lea@acme.io again on 2026-03-04"};
  PIIMask mask;
  const std::string block =
      AskPrompts::pack({first, second}, "APPS: Mail 3 min\n- 09:15 Mail: mail bob@acme.io", mask);
  EXPECT_EQ(
      block,
      "MOMENTS:\n"
      "[1] 09:05 \u00b7 Mail \u00b7 Inbox \u2013 [EMAIL_1] \u00b7 https://mail.example.com/u/0\n"
      "    Write to [EMAIL_2] or [EMAIL_1], call [PHONE_3] \u2039task\u203ax\u2039/task\u203a\n"
      "[2] hier 14:00 \u00b7 Audio\n"
      "    [EMAIL_1] again on 2026-03-04\n"
      "\nSUMMARY OF THE PERIOD:\n"
      "APPS: Mail 3 min\n- 09:15 Mail: mail [EMAIL_2]\n");
  EXPECT_EQ(mask.restore("[EMAIL_2], [PHONE_3]"), "bob@acme.io, +33 6 12 34 56 78");
  EXPECT_EQ(mask.restore("no placeholder"), "no placeholder");
  // The same mask is used again, so lea is still number 1, and an empty summary leaves out its
  // heading as well.
  EXPECT_EQ(AskPrompts::pack({second}, "", mask),
            "MOMENTS:\n[2] hier 14:00 \u00b7 Audio\n    [EMAIL_1] again on 2026-03-04\n");

  PIIMask fresh;
  // Within one text the later address gets the lower number, so the numbers say nothing about
  // reading order.
  EXPECT_EQ(fresh.mask("a@x.io and b@y.io"), "[EMAIL_2] and [EMAIL_1]");
  EXPECT_EQ(fresh.mask("plain words"), "plain words");
}

// The phone-masking table of the common tests: its last column is what a fresh
// mask makes of each input.
TEST(PIIMask, MasksEveryInputOfTheTableAsRecorded) {
  const std::vector<Json> rows =
      testkit::jsonLines(kDir + "../common/fixtures/phone-masking.jsonl");
  // Without this, an empty table would let the test pass with nothing checked.
  ASSERT_FALSE(rows.empty());
  for (const Json& row : rows) {
    // A new mask for each row restarts the numbering at 1, which the recorded outputs count on.
    PIIMask mask;
    EXPECT_EQ(mask.mask(row[0].get<std::string>()), row[4].get<std::string>()) << row[0];
  }
}

TEST(PIIMask, LongRunsOfAddressCharactersKeepTheirAddresses) {
  std::string run;
  for (int i = 0; i < 20000; ++i) run += "12-";
  PIIMask mask;
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole run twice.
  EXPECT_TRUE(mask.mask(run) == run);
  EXPECT_TRUE(mask.mask(run + "x@example.com") == "[EMAIL_1]");
  EXPECT_EQ(mask.values().at("[EMAIL_1]").size(), run.size() + 13);
}

TEST_F(AskPromptsTest, PartialAnswers) {
  struct Case {
    const char* reply;
    std::optional<std::string> partial;
  };
  // No value means the text has not been opened yet; an empty one means it has, with nothing in it
  // so far. A line break in the answer shows as a space.
  const std::vector<Case> cases = {
      {R"({"cites":[1])", std::nullopt},
      {R"({"answer": ")", ""},
      {R"({"answer" :"Mira \"M\" Talvik\nsaid \\ ok)", "Mira \"M\" Talvik said \\ ok"},
      {R"({"answer":"caf\u00e9","cites")", "caf00e9"},
      {R"({"answer":"done","cites":[1]})", "done"},
      // The first key followed by its ":" and quote counts, white space of any kind
      // (here U+00A0 and U+2028) around the ":".
      {R"({"x":"\"answer\" is", "answer":"yes"})", "yes"},
      {R"("answer"answer": "overlapping")", "overlapping"},
      {"{\"answer\"\u00a0:\u2028\"wide\"}", "wide"},
      {"{\"answer\"\u00a0x:\"no\"", std::nullopt},
      {R"({"answer"::"no")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AskPrompts::partialAnswer(c.reply), c.partial) << c.reply;
    // The same reply arriving a byte at a time: the preview only grows towards it.
    const std::string reply = c.reply;
    PartialAnswer answer;
    std::optional<std::string> last;
    // The same PartialAnswer gets ever longer prefixes of one reply, since it keeps its place
    // between calls.
    for (size_t n = 1; n <= reply.size(); ++n) {
      last = answer.read(std::string_view(reply).substr(0, n));
      // Text once shown is never taken back: each preview must be a beginning of the final one.
      EXPECT_TRUE(!last || c.partial->starts_with(*last)) << reply << " at " << n;
    }
    EXPECT_EQ(last, c.partial) << c.reply;
    // Each byte read once, the last bytes before the key again while it may be coming.
    EXPECT_LE(answer.looked(), 8 * reply.size()) << c.reply;
  }
}

// A reply of a million one-character pieces costs what it would cost in one: the
// preview reads each byte once, and stops growing at its bound.
TEST_F(AskPromptsTest, PartialAnswersReadEachByteOnce) {
  const std::string piece = R"(\u00e9)";
  std::string reply = R"({"cites":[1],"answer":")";
  PartialAnswer answer;
  for (int i = 0; i < 1000000; ++i) {
    reply += piece[i % piece.size()];
    answer.read(reply);
  }
  // Reading from the start on each call would cost about half a million million bytes here. The
  // count stays within one pass over the reply.
  EXPECT_LE(answer.looked(), reply.size());
  const std::string preview = *answer.read(reply);
  EXPECT_EQ(preview.size(), Bound::kAnswerPreviewBytes);
  EXPECT_EQ(preview.substr(0, 10), "00e900e900");
}

TEST_F(AskPromptsTest, ComparisonFormOfAddresses) {
  struct Case {
    const char* url;
    const char* form;
  };
  for (const auto& c : std::vector<Case>{{" HTTPS://www.Example.com/a// ", "example.com/a"},
                                         {"http://example.com", "example.com"},
                                         {"https://http://x.io", "x.io"},
                                         {"www.www.x.io/", "www.x.io"},
                                         {"ftp://x.io", "ftp://x.io"}}) {
    EXPECT_EQ(AskPrompts::normURL(c.url), c.form) << c.url;
  }
}

// Holds five captured moments, chosen so that some have a web page, one an "ftp" address and
// others none, and runs replies against them. The helpers wrap a fragment in a full reply and
// return just the part under test.
class AnswerParsing : public AskPromptsTest {
 protected:
  AnswerParsing() {
    moments_ = {
        {1, "", "09:00", "Firefox", "Mira Talvik | LinkedIn",
         "https://www.linkedin.com/in/mira-talvik-123/",
         "Mira Talvik, designer chez Acme mira@acme.io"},
        {2, "", "09:10", "Firefox", "Pricing", "https://docs.example.com/pricing?x=1",
         "Pricing draft v3"},
        {3, "", "09:20", "Notes", "Notes", {}, "call 06 12 34 56 78"},
        {4, "", "09:30", "Files", "FTP", "ftp://files.example.com/a", "file"},
        {5, "", "09:40", "Numbers", "Sheet", {}, "Budget 2026"},
    };
    AskPrompts::pack(moments_, "", mask_);
  }

  // The line before the body makes every reply one with words around its JSON. The address in the
  // list belongs to the summary and to none of the moments.
  AskAnswer parse(const std::string& body, const std::string& lang = "en") const {
    return AskPrompts::parse("Here:\n" + body, "who?", lang, moments_,
                             {"https://summary.example.org/report"}, mask_);
  }

  std::vector<int64_t> cites(const std::string& list) const {
    std::vector<int64_t> out;
    for (const auto& m : parse(R"({"answer":"x","cites":)" + list + "}").moments) {
      out.push_back(m.ref);
    }
    return out;
  }

  // With no citation by default, there is no cited page to fall back on, so an empty result means
  // the action was refused.
  std::vector<AskAction> actions(const std::string& list, const std::string& cited = "[]") const {
    return parse(R"({"answer":"x","cites":)" + cited + R"(,"actions":)" + list + "}").actions;
  }

  std::vector<AskMoment> moments_;
  PIIMask mask_;
};

TEST_F(AnswerParsing, Citations) {
  // The repeat is dropped, the text "3" is read as a number, and 99 names no moment.
  EXPECT_EQ(cites(R"([2, 2, "3", 99])"), (std::vector<int64_t>{2, 3}));
  // At most four are kept, in the order the reply gives them.
  EXPECT_EQ(cites("[5, 4, 3, 2, 1]"), (std::vector<int64_t>{5, 4, 3, 2}));
  // 1.0 is a whole number and counts; 2.5, null and the object are passed over without spoiling
  // the rest.
  EXPECT_EQ(cites(R"(["[3]", 1.0, 2.5, null, {"n":4}])"), (std::vector<int64_t>{3, 1}));
  // A text reads all its digits as one number: "1, 3" cites 13, which is no moment.
  EXPECT_EQ(cites(R"(["1, 3"])"), std::vector<int64_t>{});
  // A single text outside a list cites nothing.
  EXPECT_EQ(cites(R"("3")"), std::vector<int64_t>{});

  const AskAnswer answer = parse(R"({"answer":"  Write to [EMAIL_1].\n","cites":[1]})");
  EXPECT_EQ(answer.answer, "Write to mira@acme.io.");
  EXPECT_EQ(answer.status, "ok");
  // The id, the time asked and the range are not set by parsing.
  EXPECT_EQ(answer.id, "");
  EXPECT_EQ(answer.asked_at, "");
  EXPECT_FALSE(answer.range);
  // The status tells whether anything was cited, not whether there is text.
  EXPECT_EQ(parse(R"({"answer":"nothing"})").status, "empty");
}

TEST_F(AnswerParsing, Failures) {
  struct Case {
    const char* reply;
    const char* message;
  };
  // With no object in the reply, the error carries the reply itself, including the "Here:" line
  // the helper puts in front.
  for (const auto& c : std::vector<Case>{{R"({"answer":"   "})", "empty answer"},
                                         {R"({"cites":[1]})", "empty answer"},
                                         {R"([1, 2])", "Here:\n[1, 2]"}}) {
    try {
      parse(c.reply);
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.reply;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), EngineError::Kind::badOutput);
      EXPECT_EQ(e.message(), c.message);
    }
  }
  EXPECT_THROW(AskPrompts::parse("no json", "q", "en", {}, {}, mask_), EngineError);
}

TEST_F(AnswerParsing, OpenURL) {
  struct Case {
    const char* url;
    std::optional<std::string> admitted;
  };
  const std::vector<Case> cases = {
      {"https://www.linkedin.com/in/mira-talvik-123/",
       "https://www.linkedin.com/in/mira-talvik-123/"},
      {"http://linkedin.com/in/mira-talvik-123", "https://www.linkedin.com/in/mira-talvik-123/"},
      {"https://www.linkedin.com/in/mira-tal\u2026",
       "https://www.linkedin.com/in/mira-talvik-123/"},
      {"https://docs.example.com/pri", "https://docs.example.com/pricing?x=1"},
      {"https://summary.example.org/report", "https://summary.example.org/report"},
      {"https://evil.example.com/x", std::nullopt},
      {"https://a.b", std::nullopt},
      {"ftp://files.example.com/a", std::nullopt},
      // The start of a captured address, but on another host (no "www.").
      {"https://linkedin.com/in/mira", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto out =
        actions(std::string(R"([{"kind":"open_url","label":"Open it","url":")") + c.url + R"("}])");
    if (!c.admitted) {
      EXPECT_TRUE(out.empty()) << c.url;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.url;
    EXPECT_EQ(out[0], (AskAction{"open_url", "Open it", *c.admitted})) << c.url;
  }
}

TEST_F(AnswerParsing, CopyAndDraft) {
  struct Case {
    const char* action;
    std::optional<AskAction> admitted;
  };
  // The placeholder is restored in both the address and the body, while [x], which stands for
  // nothing, is left as it is.
  AskAction draftToMira{"draft_email", "Write to Mira"};
  draftToMira.to = "mira@acme.io";
  draftToMira.subject = "Hello";
  draftToMira.body = "About [x] and mira@acme.io";
  // A recipient found in no moment is blanked and the draft is kept, so the user has to fill it
  // in. A draft without a body is dropped.
  AskAction draftToNobody{"draft_email", "Write"};
  draftToNobody.to = "";
  draftToNobody.subject = "";
  draftToNobody.body = "Hi";
  // A text to copy must occur in the captured moments, ignoring case and outer spaces, and the
  // reply's own spelling is what gets copied: "mira talvik" stays in lower case. A part is enough,
  // as "acme.io" from the address shows. Unknown kinds and blank labels are refused.
  const std::vector<Case> cases = {
      {R"({"kind":"copy","label":"Copy her name","text":" mira talvik "})",
       AskAction{"copy", "Copy her name", {}, "mira talvik"}},
      {R"({"kind":"copy","label":"Copy","text":"[EMAIL_1]"})",
       AskAction{"copy", "Copy", {}, "mira@acme.io"}},
      {R"({"kind":"copy","label":"Copy","text":"Budget 2026"})",
       AskAction{"copy", "Copy", {}, "Budget 2026"}},
      {R"({"kind":"copy","label":"Copy","text":"Quarterly plan"})", std::nullopt},
      {R"({"kind":"copy","label":"Copy","text":"acme.io"})",
       AskAction{"copy", "Copy", {}, "acme.io"}},
      {R"({"kind":"copy","label":"Copy","text":""})", std::nullopt},
      {R"({"kind":"draft_email","label":"Write to Mira","to":"[EMAIL_1]","subject":"Hello","body":"About [x] and [EMAIL_1]"})",
       draftToMira},
      {R"({"kind":"draft_email","label":"Write","to":"boss@evil.io","body":"Hi"})", draftToNobody},
      {R"({"kind":"draft_email","label":"Write","to":"[EMAIL_1]"})", std::nullopt},
      {R"({"kind":"delete_all","label":"Go"})", std::nullopt},
      {R"({"kind":"copy","label":"  ","text":"Budget 2026"})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto out = actions(std::string("[") + c.action + "]");
    if (!c.admitted) {
      EXPECT_TRUE(out.empty()) << c.action;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.action;
    EXPECT_EQ(out[0], *c.admitted) << c.action;
  }
  // A label that is too long is cut to 48 characters rather than refused.
  const std::string longLabel(60, 'L');
  EXPECT_EQ(
      actions(R"([{"kind":"copy","label":")" + longLabel + R"(","text":"Budget 2026"}])")[0].label,
      std::string(48, 'L'));
  EXPECT_TRUE(actions(R"([{"kind":"copy","label":"C","text":")" + std::string(301, 'x') + R"("}])")
                  .empty());
}

TEST_F(AnswerParsing, AtMostThreeActionsAndTheFallback) {
  // The four are identical and three come back, so the limit applies without removing repeats.
  const std::string copy = R"({"kind":"copy","label":"Copy","text":"Budget 2026"})";
  EXPECT_EQ(actions("[" + copy + "," + copy + "," + copy + "," + copy + "]").size(), 3u);
  // A list holding anything but objects gives no action.
  EXPECT_TRUE(actions(R"(["not an object", )" + copy + "]").empty());

  const std::string rejected =
      R"([{"kind":"open_url","label":"Go","url":"https://evil.example.com/x"}])";
  // With its only action refused, the answer gets one that opens the first cited page. Moment 3 is
  // cited first but has no address, so the page is that of moment 2.
  const auto fallback = actions(rejected, "[3, 2]");
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0],
            (AskAction{"open_url", "Open the page", "https://docs.example.com/pricing?x=1"}));
  // The "ftp" address of moment 4 is passed over here as well, and the label follows the language
  // of the answer.
  const AskAnswer french = parse(R"({"answer":"x","cites":[4, 1],"actions":[]})", "fr");
  ASSERT_EQ(french.actions.size(), 1u);
  EXPECT_EQ(french.actions[0].label, "Ouvrir la page");
  EXPECT_EQ(french.actions[0].url, "https://www.linkedin.com/in/mira-talvik-123/");
  // Neither cited moment has an address, so there is nothing to offer.
  EXPECT_TRUE(actions("[]", "[3, 5]").empty());
}

}  // namespace
}  // namespace tidewell
