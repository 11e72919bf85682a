/*
 * Runs the second reader's two halves against a fixed day and a scripted model. read numbers the
 * items from 1, sends each one's sentence with its evidence pack, and asks once more about the
 * numbers that got no verdict; applyVerdicts then keeps, rewrites or drops the items by those
 * verdicts. The halves meet in a Reading, the verdicts by number plus the set of unread numbers,
 * which lets a test build one by hand. Both halves write to the fixture's stats and log lines, so
 * a test with several passes clears what it compares.
 */
#include <gtest/gtest.h>

#include "checks_fixture.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/transport_error.h"
#include "detector/prompts.h"
#include "detector/second_reader.h"
#include "fakes/fake_messages_api.h"
#include "fakes/scripted_llm.h"
#include "llm/messages_api.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using checks::proposal;
using checks::quoting;
using fakes::ScriptedLLM;

// Builds one verdict in the shape the model is asked for. say_fixed is always present, and an
// empty string there means that no rewrite is offered.
Json verdict(int64_t n, Json claims, std::string fixed = "") {
  return {{"n", n}, {"claims", std::move(claims)}, {"say_fixed", std::move(fixed)}};
}

// supported is only the model's own word. applyVerdicts also looks for the evidence text in the
// item's pack, so tests set the two independently.
Json claim(std::string text, std::string evidence, bool supported) {
  return {{"claim", std::move(text)}, {"evidence", std::move(evidence)}, {"supported", supported}};
}

// A verdict whose one claim is backed by the pack.
Json fine(int64_t n, std::string evidence) {
  // The evidence has to occur in the pack of item n for applyVerdicts to keep the item; read
  // itself doesn't look at it.
  return verdict(n, Json::array({claim("it is open", std::move(evidence), true)}));
}

std::string reply(const std::vector<Json>& verdicts) { return Json{{"items", verdicts}}.dump(); }

// gtest builds a new fixture for each test, so the stats, log lines and scripted replies last for
// one test and add up over the passes made within it.
class SecondReading : public ::testing::Test {
 protected:
  // Puts the sentence into the proposal and sends it through the real checks, so the id, title,
  // prompt and evidence of the item are those a validated item has. A rejected proposal fails the
  // test with its reason and gives an empty item; going on to std::get<Item> would throw instead.
  Item make(const Json& p, const std::string& say) {
    Json edited = p;
    edited["say"] = say;
    ProposalChecks::Checked out = ProposalChecks::validate(edited, timeline);
    if (auto* reject = std::get_if<ProposalChecks::Reject>(&out)) {
      ADD_FAILURE() << reject->reason;
      return {};
    }
    return std::get<Item>(out);
  }
  // Three items: a code TODO, a message waiting for an answer, a failed build.
  std::vector<Item> three() {
    // The order matters: tests speak of these as items 1, 2 and 3, and the scripted verdicts are
    // matched to them by that number.
    return {make(proposal(), "You left the retry loop of the reader unfinished."),
            make(quoting("message", "f300", "send me the Q3 numbers", {"s3"}),
                 "Anna asked you to send the Q3 numbers before Friday."),
            make(quoting("code", "a17", "Error 2 after the relink"),
                 "The build failed with Error 2 after the relink.")};
  }
  // Every pass uses the same model script, so a reply that one pass leaves in the queue would be
  // served to the next.
  SecondReader::Reading read(const std::vector<Item>& items) {
    return SecondReader::read(*llm, items, timeline, stats, log);
  }

  // Members are initialised in the order they are declared, so this has to stay above timeline:
  // the zone is set before the day is built, and the clock times spelled out in the tests don't
  // depend on the machine's own zone.
  testkit::ScopedEnv tz{"TZ", "UTC"};
  Timeline timeline = checks::day();
  std::shared_ptr<ScriptedLLM> llm = std::make_shared<ScriptedLLM>();
  TodayFile::Stats stats;
  std::vector<std::string> logged;
  SecondReader::LogFn log = [this](const std::string& line) { logged.push_back(line); };
};

TEST_F(SecondReading, EvidencePacksRenderTheSegmentsHoldingTheEvidence) {
  std::vector<Item> items = three();
  // The quote stands only in the 09:11 line, yet the whole segment is rendered, so the model can
  // judge the sentence by what was said around it.
  EXPECT_EQ(SecondReader::evidencePack(items[1], timeline),
            "[Slack · Anna Berg (DM) · THREAD · seen 09:10–09:25]\n"
            "09:11 FROM Anna Berg | Could you send me the Q3 numbers before Friday?\n"
            "09:14 YOU | Could you check the churn table first?\n"
            "09:20 FROM Anna Berg REPLIED | Thanks for the slides from yesterday");
  const Item chat = make(quoting("idea", "f200", "write the migration guide", {"s2"}),
                         "You said you would write the migration guide.");
  // A chat with an assistant gets its own mark in the header, and the 14:45 line has no speaker
  // before its text, unlike the two lines marked YOU.
  EXPECT_EQ(SecondReader::evidencePack(chat, timeline),
            "[Claude · Planning the reader · AI CHAT · seen 14:42–14:50]\n"
            "14:43 YOU | I will write the migration guide tonight\n"
            "14:44 YOU | can you list what is left for the retry?\n"
            "14:45 | You still need to parse verdicts and retry once.");

  // Both places show the quote; only those of the evidence's apps count, in timeline order.
  Item both = make(quoting("code", "f400", "linker failed on libtidewell", {"s4"}),
                   "The linker failed on libtidewell.");
  // The window has no title here. Its place in the header stays, which is why two spaces stand
  // between the dots.
  EXPECT_EQ(SecondReader::evidencePack(both, timeline),
            "[Terminal ·  · seen 14:50–14:58]\n"
            "14:51 | error: linker failed on libtidewell.a\n"
            "14:55 | make: *** [all] Error 2 after the relink");
  // The new evidence names another app, Code, and comes last in the list. Its segment was seen
  // from 14:05 and the Terminal's from 14:50, so Code has to lead the pack. One header can also
  // carry several spans, here 14:05–14:20 and 14:30–14:40.
  both.evidence.push_back({100, "14:06", "Code", "linker failed on libtidewell"});
  const std::string pack = SecondReader::evidencePack(both, timeline);
  EXPECT_TRUE(
      pack.starts_with("[Code · tidewell — build.sh · seen 14:05–14:20, 14:30–14:40]\n"
                       "14:06 | error: linker failed on libtidewell.a\n"))
      << pack;
  // A blank line separates two segments, and the second one starts with a header of its own.
  EXPECT_NE(pack.find("red\n\n[Terminal ·  · seen"), std::string::npos) << pack;
  both.evidence = {};
  // Without evidence no segment is chosen, so the pack is empty and doesn't fall back to the whole
  // day.
  EXPECT_EQ(SecondReader::evidencePack(both, timeline), "");
}

TEST_F(SecondReading, NoItemsNoCall) {
  // With nothing to check the pass counts as "ok" and the model isn't called, so a day without
  // items costs no request.
  EXPECT_TRUE(read({}).verdicts.empty());
  EXPECT_EQ(stats.second_reader, "ok");
  EXPECT_TRUE(llm->calls().empty());
}

TEST_F(SecondReading, OneReplyWithEveryVerdict) {
  std::vector<Item> items = three();
  // The JSON sits between a greeting and a code fence. The reader has to find it there, as a plain
  // parse of the whole reply would fail and cost a second call.
  llm->reply("Here you go:\n```json\n" +
             reply({fine(1, "TODO"), fine(2, "numbers"), fine(3, "Error 2")}) + "\n```");
  SecondReader::Reading reading = read(items);
  EXPECT_EQ(reading.verdicts.size(), 3u);
  EXPECT_TRUE(reading.unread.empty());
  EXPECT_EQ(stats.second_reader, "ok");
  // A complete first reply is silent; a line is logged only for a try that leaves items without a
  // verdict.
  EXPECT_TRUE(logged.empty());

  ASSERT_EQ(llm->calls().size(), 1u);
  const ScriptedLLM::Call call = llm->calls()[0];
  EXPECT_EQ(call.system, Prompts::verifySystem);
  // The limit is a constant: the test through the Messages API sees the same 3000 for a single
  // item.
  EXPECT_EQ(call.maxTokens, 3000);
  EXPECT_FALSE(call.streamed);
  std::vector<Prompts::Check> checks;
  // Numbers start at 1 and vectors at 0, so verdict n belongs to items[n - 1]. The checks are
  // built again here to prove that the prompt holds exactly these numbers, sentences and packs.
  for (int64_t n = 1; n <= 3; ++n) {
    const Item& item = items[static_cast<size_t>(n - 1)];
    checks.push_back({n, item.say, SecondReader::evidencePack(item, timeline)});
  }
  EXPECT_EQ(call.prompt, Prompts::verify(checks));
}

TEST_F(SecondReading, AsksAgainOnceForItemsWithoutVerdict) {
  std::vector<Item> items = three();
  // Two things are wrong at once: item 2 has no verdict, and 7 is a number nobody asked about.
  // Counting the three verdicts alone would make this reply look complete.
  const std::string first = reply({fine(1, "TODO"), fine(3, "Error 2"), fine(7, "x")});
  llm->reply(first).reply(reply({fine(2, "numbers")}));
  SecondReader::Reading reading = read(items);
  EXPECT_EQ(stats.second_reader, "retried");
  EXPECT_TRUE(reading.unread.empty());
  EXPECT_EQ(reading.verdicts.size(), 3u);
  // A verdict for an unknown number is thrown away, as applyVerdicts would have no item to use it
  // on.
  EXPECT_FALSE(reading.verdicts.count(7));
  ASSERT_EQ(llm->calls().size(), 2u);
  const std::string again = llm->calls()[1].prompt;
  // The retry asks only about the missing item but keeps its number, 2. Numbering again from 1
  // would let the second answer overwrite the verdict already held for item 1.
  EXPECT_NE(again.find("### item 2\nsay: " + items[1].say), std::string::npos);
  EXPECT_EQ(again.find("### item 1"), std::string::npos);
  EXPECT_EQ(again.find("### item 3"), std::string::npos);
  // The count of missing items is taken after the verdicts of this try are stored: 1 and 3 are
  // there, 2 is not, so 1 of 3. The second try filled the gap and adds no line.
  EXPECT_EQ(logged, std::vector<std::string>({"second reader: try 1 of 2, some verdicts missing, "
                                              "reply of " +
                                              std::to_string(first.size()) +
                                              " chars, 1 of 3 item(s) without verdict"}));
}

TEST_F(SecondReading, ItemsStillWithoutVerdictStayUnread) {
  std::vector<Item> items = three();
  // The first reply has a curly apostrophe, which takes three bytes in UTF-8. The log line below
  // says 23 chars while the string is 25 bytes long, so the length is counted in characters.
  llm->reply("I can’t help with that.").reply(R"({"items": [{"n": "two"}]})");
  SecondReader::Reading reading = read(items);
  EXPECT_EQ(stats.second_reader, "unverified");
  // After the second try there is no third. The pass doesn't throw; it returns the numbers as
  // unread and leaves the decision about them to applyVerdicts.
  EXPECT_EQ(reading.unread, std::set<int64_t>({1, 2, 3}));
  // Each try logs its own cause: the first reply had no JSON at all, the second had a list whose
  // only number, "two", holds no digits.
  EXPECT_EQ(logged,
            std::vector<std::string>(
                {"second reader: try 1 of 2, reply is not JSON, reply of 23 chars, 3 of 3 item(s) "
                 "without verdict",
                 "second reader: try 2 of 2, verdicts without a number, reply of 25 chars, 3 of 3 "
                 "item(s) without verdict"}));
}

TEST_F(SecondReading, ModelFailures) {
  const std::vector<Item> items = three();
  {
    SCOPED_TRACE("the first call fails the pass, whatever the error");
    // No verdict exists yet at this point, so the error goes up to the caller. The same kind of
    // error on the retry is swallowed, as the next block shows.
    llm->fail(TransportError("connection refused"));
    EXPECT_THROW(read(items), TransportError);
  }
  {
    SCOPED_TRACE("a network failure on the retry leaves the rest unread");
    // The verdict for item 1 from the first try survives the failed second call, which leaves only
    // 2 and 3 unread.
    llm->reply(reply({fine(1, "TODO")})).fail(TransportError("timed out", true));
    logged.clear();
    SecondReader::Reading reading = read(items);
    EXPECT_EQ(reading.unread, std::set<int64_t>({2, 3}));
    EXPECT_EQ(reading.verdicts.size(), 1u);
    EXPECT_EQ(stats.second_reader, "unverified");
    EXPECT_EQ(logged.back(), "second reader: try 2 failed (network)");
  }
  {
    SCOPED_TRACE("an overloaded model on the retry too");
    // An engine error given no kind is treated like a network failure: "no" brought no verdict, so
    // all three items stay unread.
    llm->reply("no").fail(EngineError::llm("Overloaded"));
    EXPECT_EQ(read(items).unread.size(), 3u);
  }
  // These kinds go up to the caller even on the retry, unlike the plain engine error above. A new
  // kind that must stop the pass needs a case here too.
  for (const EngineError& fatal :
       {EngineError::llm("Rate limited", EngineError::Kind::quota),
        EngineError::llm("Invalid API key.", EngineError::Kind::apiKey),
        EngineError::llm("Invalid invite code.", EngineError::Kind::invite)}) {
    SCOPED_TRACE(fatal.what());
    llm->reply("no").fail(fatal);
    EXPECT_THROW(read(items), EngineError);
  }
  {
    SCOPED_TRACE("a cancel always ends the pass");
    // Cancelling must not be taken for a failed retry, or a cancelled pass would carry on with
    // unread items.
    llm->reply("no").fail(Cancelled());
    EXPECT_THROW(read(items), Cancelled);
  }
  // The script held 13 replies and failures: 1, 2 and 2 in the first three blocks, 6 in the loop
  // and 2 for the cancel. None may be left, as that would mean a pass skipped its retry.
  EXPECT_EQ(llm->left(), 0u);
}

TEST(SecondReaderParse, VerdictListsAndCauses) {
  using Verdicts = SecondReader::Verdicts;
  // The parser takes an object with a list under any key, a bare list, or a single verdict. A list
  // is passed over when none of its entries has an n, as "a" is in favour of "b", and one entry
  // that isn't an object spoils a whole list, as in [{"n":1}, 2]. Inside an accepted list, entries
  // with an unusable n are skipped one by one.
  struct Case {
    const char* reply;
    std::vector<int64_t> numbers;
    // The parser doesn't know which numbers were asked for, so it says "some verdicts missing"
    // even for a full list. read logs the cause only when items really are missing.
    const char* cause;
  } cases[] = {
      {R"({"items":[{"n":1},{"n":2}]})", {1, 2}, "some verdicts missing"},
      {R"([{"n":1},{"n":3}])", {1, 3}, "some verdicts missing"},
      {R"({"n":2,"claims":[]})", {2}, "some verdicts missing"},
      {R"({"verdicts":[{"n":4}],"other":[{"x":1}]})", {4}, "some verdicts missing"},
      {R"({"a":[{"x":1}],"b":[{"n":5}]})", {5}, "some verdicts missing"},
      {R"({"items":[{"n":"#2"},{"n":2.0},{"n":2.5},{"n":true},{"x":1}]})",
       {2},
       "some verdicts missing"},
      {R"({"items":[{"n":"one"}]})", {}, "verdicts without a number"},
      {R"({"items":[]})", {}, "JSON without a verdict list"},
      {R"({"items":[1,2]})", {}, "JSON without a verdict list"},
      {R"([{"n":1}, 2])", {}, "JSON without a verdict list"},
      {R"({"answer":"fine"})", {}, "JSON without a verdict list"},
      {"I checked everything, all good.", {}, "reply is not JSON"},
  };
  for (const Case& c : cases) {
    auto [verdicts, cause] = SecondReader::parseVerdicts(c.reply);
    std::vector<int64_t> numbers;
    for (const auto& [n, v] : verdicts) numbers.push_back(n);
    EXPECT_EQ(numbers, c.numbers) << c.reply;
    EXPECT_EQ(cause, c.cause) << c.reply;
  }
  // A later verdict for the same number replaces the earlier.
  Verdicts twice =
      SecondReader::parseVerdicts(R"([{"n":1,"say_fixed":"a"},{"n":1,"say_fixed":"b"}])").first;
  // The same rule joins spellings of one number: "#2" and 2.0 in the cases above both end up in
  // the entry for 2.
  EXPECT_EQ(twice.at(1)["say_fixed"], "b");
}

TEST(SecondReaderParse, Numbers) {
  // A float counts only if it is whole and fits: 2.0 gives 2, 2.5 and 1e19 nothing, while the
  // lowest int64_t is still accepted. The largest unsigned value is refused rather than wrapped to
  // -1. From a string only the digits are kept, so "- 4" gives 4 and "1.5" gives 15; no digits, or
  // more than fit, give nothing. true isn't read as 1.
  const std::pair<Json, std::optional<int64_t>> cases[] = {
      {2, 2},
      {-3, -3},
      {2.0, 2},
      {2.5, std::nullopt},
      {1e19, std::nullopt},
      {-9.223372036854775808e18, INT64_MIN},
      {Json(18446744073709551615ULL), std::nullopt},
      {"#2", 2},
      {"- 4", 4},
      {"1.5", 15},
      {"item 12 ", 12},
      {"none", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({1}), std::nullopt},
  };
  for (const auto& [value, n] : cases) EXPECT_EQ(SecondReader::number(value), n) << value.dump();
}

TEST_F(SecondReading, VerdictsKeepRewriteOrDrop) {
  // This sentence is what proposal() items carry in every case, and the rewrite equal to it is
  // refused: repeating the sentence would keep the unsupported claim.
  const std::string say = "You left the retry loop of the reader unfinished.";
  // A rewrite is trimmed before it is measured, so the spaces and line break put around this one
  // do no harm. The limits are checked at 19, 20 and 301 characters. Length isn't enough: the
  // sentence with "3 hours" has 41 characters and is still refused, because it adds a duration.
  const std::string better = "You left the second reader's retry loop to finish.";
  // A claim is backed when it is marked supported and its evidence is found in the pack, ignoring
  // case and differences in white space. Blank evidence backs nothing, though an empty string
  // would be found in any text. Missing or malformed claims leave nothing to object to, so the
  // item stays as it is. With an unbacked claim, only a usable rewrite saves the item.
  struct Case {
    const char* name;
    Json verdict;
    std::optional<std::string> say;  // nothing when the item is dropped
    // Built as the item's title, then "unsupported:" and the claim's text, with "?" for a claim
    // that has none. Empty for an item that is kept.
    std::string dropped;
  } cases[] = {
      {"every claim backed",
       verdict(1, Json::array({claim("open", "finish the SECOND reader", true)})), say, ""},
      {"no claims at all", verdict(1, Json::array()), say, ""},
      {"claims not a list", Json{{"n", 1}, {"claims", "all fine"}}, say, ""},
      {"evidence across a line break of the pack",
       verdict(1, Json::array({claim("open", "retry loop\n14:35 | $ cd", true)})), say, ""},
      {"backed evidence but marked unsupported",
       verdict(1, Json::array({claim("it is urgent", "finish the second reader", false)})),
       std::nullopt, "Finish the reader retry: unsupported: it is urgent"},
      {"evidence not in the pack",
       verdict(1, Json::array({claim("it is urgent", "urgent!", true)})), std::nullopt,
       "Finish the reader retry: unsupported: it is urgent"},
      {"empty evidence", verdict(1, Json::array({claim("it is urgent", " \n", true)})),
       std::nullopt, "Finish the reader retry: unsupported: it is urgent"},
      {"claim without text",
       verdict(1, Json::array({Json{{"evidence", "nowhere"}, {"supported", true}}})), std::nullopt,
       "Finish the reader retry: unsupported: ?"},
      {"a rewrite of 20 to 300 characters",
       verdict(1, Json::array({claim("urgent", "", true)}), "  " + better + "\n"), better, ""},
      {"a rewrite of 19 characters",
       verdict(1, Json::array({claim("urgent", "", true)}), std::string(19, 'y')), std::nullopt,
       "Finish the reader retry: unsupported: urgent"},
      {"a rewrite of 20 characters",
       verdict(1, Json::array({claim("urgent", "", true)}), std::string(20, 'y')),
       std::string(20, 'y'), ""},
      {"a rewrite of 301 characters",
       verdict(1, Json::array({claim("urgent", "", true)}), std::string(301, 'y')), std::nullopt,
       "Finish the reader retry: unsupported: urgent"},
      {"a rewrite equal to the sentence", verdict(1, Json::array({claim("urgent", "", true)}), say),
       std::nullopt, "Finish the reader retry: unsupported: urgent"},
      {"a rewrite that adds a duration",
       verdict(1, Json::array({claim("urgent", "", true)}),
               "You worked on the retry loop for 3 hours."),
       std::nullopt, "Finish the reader retry: unsupported: urgent"},
  };
  for (const Case& c : cases) {
    // The cases share the fixture's stats and log. Without the reset, the drop noted for one case
    // would still be listed in the next comparison.
    stats = {};
    logged.clear();
    Item item = make(proposal(), say);
    // The first braces hold the verdicts by number, the last ones the unread numbers. None is
    // unread here, so the empty set of ids passed to applyVerdicts below plays no part.
    SecondReader::Reading reading{{{1, c.verdict}}, {}};
    std::vector<Item> kept = SecondReader::applyVerdicts({item}, reading, {}, timeline, stats, log);
    EXPECT_EQ(kept.size(), c.say ? 1u : 0u) << c.name;
    if (c.say && !kept.empty()) {
      EXPECT_EQ(kept[0].say, *c.say) << c.name;
      // The item's prompt quotes the sentence too. A rewrite has to change both, or the prompt
      // would go on stating the claim that was just taken out.
      EXPECT_NE(kept[0].prompt.find("Context: " + *c.say + " ("), std::string::npos) << c.name;
    }
    EXPECT_EQ(stats.dropped, c.dropped.empty() ? std::vector<std::string>()
                                               : std::vector<std::string>({c.dropped}))
        << c.name;
    if (!c.dropped.empty()) {
      // Only the last line is compared, since applyVerdicts logs a summary of the pass before its
      // lines on single items.
      EXPECT_EQ(logged.back(), "  drop: unsupported claim") << c.name;
    }
  }
}

TEST_F(SecondReading, ARewriteLeavesAPromptWithoutTheOldSentenceAlone) {
  Item item = make(proposal(), "You left the retry loop of the reader unfinished.");
  // The prompt doesn't contain the old sentence, so there is nothing to replace. It must stay as
  // written, while say is still rewritten.
  item.prompt = "Draft it.";
  SecondReader::Reading reading{{{1, verdict(1, Json::array({claim("urgent", "", true)}),
                                             "You left the reader's retry loop open.")}},
                                {}};
  std::vector<Item> kept = SecondReader::applyVerdicts({item}, reading, {}, timeline, stats, log);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].prompt, "Draft it.");
  EXPECT_EQ(kept[0].say, "You left the reader's retry loop open.");
  // read didn't run, so no status was set in stats and the summary shows a dash in its place.
  EXPECT_EQ(logged, std::vector<std::string>({"second reader: -, 0 of 1 item(s) without verdict",
                                              "  fix: say rewritten (1 unsupported claim(s))"}));
}

TEST_F(SecondReading, UnreadItemsStayOnlyWhenAllTheirQuotesMatched) {
  std::vector<Item> items = three();
  // Set by hand in place of a read pass; the summary line takes the status from here.
  stats.second_reader = "unverified";
  SecondReader::Reading reading{{{3, fine(3, "Error 2")}}, {1, 2}};
  // The ids passed here are those of items whose quotes all matched. Item 1 is unread but listed,
  // so it stays and is counted as unverified. Item 2 is unread and not listed, so it is dropped
  // with a reason. Item 3 has a verdict and needs no listing.
  std::vector<Item> kept =
      SecondReader::applyVerdicts(items, reading, {items[0].id}, timeline, stats, log);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, items[0].id);
  EXPECT_EQ(kept[1].id, items[2].id);
  EXPECT_EQ(stats.unverified, 1);
  EXPECT_EQ(stats.dropped,
            std::vector<std::string>({items[1].title +
                                      ": second reader gave no verdict, and some quotes are "
                                      "unverified"}));
  EXPECT_EQ(logged[0], "second reader: unverified, 2 of 3 item(s) without verdict");
}

TEST_F(SecondReading, SurvivorsAreCutToEight) {
  std::vector<Item> items;
  SecondReader::Reading reading;
  for (int64_t n = 1; n <= 10; ++n) {
    Item item = make(proposal(), "You left the retry loop of the reader unfinished.");
    // The ten items come from the same proposal. The suffix gives each its own id, so that the
    // checks below can tell which of them were kept.
    item.id += "-" + std::to_string(n);
    items.push_back(item);
    reading.verdicts[n] = fine(n, "retry loop");
  }
  // An item with neither a verdict nor an unread mark leaves without a trace.
  reading.verdicts.erase(2);
  // Nine items have a verdict and the limit is eight. Kept are 1 and 3 to 9, so the last place,
  // kept[7], goes to items[8], and item 10 is cut.
  std::vector<Item> kept = SecondReader::applyVerdicts(items, reading, {}, timeline, stats, log);
  ASSERT_EQ(kept.size(), static_cast<size_t>(SecondReader::maxItems));
  EXPECT_EQ(kept[0].id, items[0].id);
  EXPECT_EQ(kept[1].id, items[2].id);
  EXPECT_EQ(kept[7].id, items[8].id);
  // Neither the item without a verdict nor the one cut by the limit is listed as dropped; that
  // list is for items turned down with a reason.
  EXPECT_TRUE(stats.dropped.empty());
}

TEST_F(SecondReading, ThroughTheMessagesAPI) {
  fakes::FakeMessagesAPI fake;
  const std::string answer =
      reply({verdict(1, Json::array({claim("open", "TODO: finish", true)}))});
  // The first ten characters are {"items":[ and are no valid JSON alone. The client has to join
  // the streamed pieces before the reader parses them.
  fake.enqueue(fakes::FakeMessagesAPI::stream({answer.substr(0, 10), answer.substr(10)}));
  auto api = std::make_shared<MessagesAPI>(
      fake.endpoint(), std::map<std::string, std::string>{{"x-api-key", "sk-test"}}, "model-x",
      "key");
  const std::vector<Item> items = {
      make(proposal(), "You left the retry loop of the reader unfinished.")};
  SecondReader::Reading reading = SecondReader::read(*api, items, timeline, stats, log);
  EXPECT_EQ(stats.second_reader, "ok");
  ASSERT_EQ(reading.verdicts.count(1), 1u);
  EXPECT_EQ(SecondReader::applyVerdicts(items, reading, {}, timeline, stats, log).size(), 1u);

  // Looks at the body that was really sent, where the scripted model of the other tests sees only
  // the arguments of the call.
  const Json sent = fake.requests().at(0).json();
  EXPECT_EQ(sent.at("system"), Prompts::verifySystem);
  EXPECT_EQ(sent.at("max_tokens"), 3000);
  EXPECT_EQ(sent.at("messages").at(0).at("content"),
            Prompts::verify({{1, items[0].say, SecondReader::evidencePack(items[0], timeline)}}));
}

}  // namespace
}  // namespace tidewell
