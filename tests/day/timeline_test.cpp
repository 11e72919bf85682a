/*
 * Checks how a Timeline is written to its file, read back, rendered as text and searched. Most
 * tests build on a full sample or on a plain segment with one field changed. save and load take no
 * path, so a test that touches the file first creates a TempSupport and then looks at
 * timeline.json inside it. Loading answers damage with an empty optional instead of an exception,
 * and rendering works from the fields alone, without a file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/json_io.h"
#include "day/timeline.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using Line = Timeline::Line;
using Segment = Timeline::Segment;

// Only for literals that Clock::parse accepts, since the result is dereferenced without a check.
Date at(const char* iso) { return *Clock::parse(iso); }

// The visits are ready-made texts, independent of start and end: the rendered header shows
// 14:05–14:20 as given here, although start is 13:05:09 UTC.
Segment segment(std::string id, std::string app, std::string window, std::string url = "") {
  Segment s;
  s.id = std::move(id);
  s.app = std::move(app);
  s.window = std::move(window);
  s.url = std::move(url);
  s.start = at("2026-03-02T13:05:09Z");
  s.end = at("2026-03-02T13:40:00Z");
  s.visits = {{"14:05", "14:20"}, {"14:31", "14:40"}};
  s.activeMin = 12.4;
  return s;
}

// The two segments are opposites: the first sets the thread, label and typing fields, the second
// leaves them unset and carries a note instead. Both hold a line with the ref f8812, which the
// lookup test relies on.
Timeline sample() {
  Timeline t;
  t.from = at("2026-03-02T12:00:00Z");
  t.to = at("2026-03-02T14:00:00Z");
  t.activeMin = 47.5;
  t.rows = 812;
  t.keptOut = {{"screen:1Password", 3}, {"self:Tidewell", 12}};
  t.secretRows = 2;
  t.secretFrames = {8811, 8812};
  Segment mail = segment("s1", "Mail", "Budget 2026", "mail.example.com/inbox");
  mail.frames = {8801, 8812, 8830};
  mail.thread = "mail";
  mail.peerTyping = true;
  mail.labels = std::vector<std::string>{"Léa"};
  mail.ownLabel = true;
  mail.lines = {{"f8812", "14:03", "Can you send the budget by Friday?", std::nullopt, "Léa", true},
                {"f8830", "14:20", "Sure, tomorrow.", true, std::nullopt, std::nullopt}};
  Segment chat = segment("s2", "ChatGPT", "", "");
  chat.assistant = true;
  chat.privateNote = "content withheld: password manager / banking";
  chat.lines = {{"f8812", "14:31", "Here is a plan", std::nullopt, std::nullopt, std::nullopt}};
  t.segments = {mail, chat};
  return t;
}

TEST(Timeline, RoundTripsThroughItsFile) {
  testkit::TempSupport support;
  Timeline t = sample();
  t.save();
  struct stat st {};
  ASSERT_EQ(::stat((support / "timeline.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::optional<Timeline> back = Timeline::load();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);

  // The second save must replace the first file whole. If anything of the sample stayed behind,
  // the secretRows and secretFrames checks below would find it.
  Timeline empty;
  empty.from = t.from;
  empty.to = t.to;
  empty.save();
  EXPECT_EQ(Timeline::load(), empty);
  Json j = Json::parse(testkit::readFile(support / "timeline.json"));
  // An empty segment list is still written, because a reader requires the key, while empty secret
  // fields are left out.
  EXPECT_EQ(j["segments"], Json::array());
  EXPECT_FALSE(j.contains("secretRows"));
  EXPECT_FALSE(j.contains("secretFrames"));
}

TEST(Timeline, WritesCompactJsonWithWholeSecondUtcDates) {
  testkit::TempSupport support;
  Timeline t = sample();
  // 13:05:09.750 at one hour ahead of UTC is 12:05:09.750Z, and the file keeps 12:05:09Z. This
  // sample therefore does not compare equal after loading, unlike the one in the round trip test.
  t.from = at("2026-03-02T13:05:09.750+01:00");
  t.save();
  std::string text = testkit::readFile(support / "timeline.json");
  // Not even a closing newline is written.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  Json j = Json::parse(text);
  EXPECT_EQ(j["from"], "2026-03-02T12:05:09Z");
  EXPECT_EQ(j["segments"][1]["start"], "2026-03-02T13:05:09Z");
  EXPECT_FALSE(j["segments"][1].contains("thread"));
  EXPECT_FALSE(j["segments"][1]["lines"][0].contains("you"));
  std::optional<Timeline> back = Timeline::load();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->from, at("2026-03-02T12:05:09Z"));  // the fraction is gone
}

TEST(Timeline, LoadRefusesDamagedFilesAndToleratesMissingOptionals) {
  testkit::TempSupport support;
  EXPECT_FALSE(Timeline::load());  // no file
  Json good = sample().toJson();
  auto loads = [&](const Json& j) {
    testkit::writeFile(support / "timeline.json", j.dump());
    return Timeline::load().has_value();
  };
  // The control case: were the untouched sample refused, the refusals below would prove nothing.
  ASSERT_TRUE(loads(good));

  // A null here is an instruction to erase the key, not a value to store. The dates show that the
  // file's format is narrower than what Clock::parse takes: a fraction of .000 is already refused.
  // An optional field such as assistant may be missing, but not of the wrong type.
  std::vector<std::pair<std::string, Json>> bad = {
      {"/segments/0/visits", nullptr},       {"/rows", 2.5},
      {"/from", "2026-03-02T12:00:00.000Z"}, {"/from", "2026-03-02 12:00"},
      {"/segments/0/assistant", "yes"},      {"/keptOut", Json::array()},
      {"/segments/0/lines/0/ref", 7}};
  for (const auto& [pointer, value] : bad) {
    Json j = good;
    // For "/segments/0/visits" the parent is "/segments/0" and the last part is "visits", so the
    // key itself goes.
    if (value.is_null())
      j[Json::json_pointer(pointer).parent_pointer()].erase(Json::json_pointer(pointer).back());
    else
      j[Json::json_pointer(pointer)] = value;
    EXPECT_FALSE(loads(j)) << pointer;
  }
  // All the optional keys go at once, and an unknown one is added, so one load covers both kinds
  // of tolerance.
  Json sparse = good;
  for (const char* key : {"privateNote", "assistant", "thread", "peerTyping", "labels", "ownLabel"})
    sparse["segments"][0].erase(key);
  for (const char* key : {"you", "from", "answered"}) sparse["segments"][0]["lines"][0].erase(key);
  sparse.erase("secretRows");
  sparse.erase("secretFrames");
  sparse["extra"] = "ignored";
  EXPECT_TRUE(loads(sparse));
  testkit::writeFile(support / "timeline.json", "{not json");
  EXPECT_FALSE(Timeline::load());
}

TEST(Timeline, RendersHeadersNotesAndLines) {
  EXPECT_EQ(Timeline{}.render(), "");
  // A blank line separates segments, with none after the last. The second segment has no window or
  // URL, so those pieces vanish along with their separators. peerTyping, labels and ownLabel are
  // set on the first one but leave no mark in its header.
  EXPECT_EQ(sample().render(),
            "## s1 · Mail · \"Budget 2026\" · mail.example.com/inbox · THREAD · seen 14:05–14:20, "
            "14:31–14:40 · ~12 min on screen (not continuous)\n"
            "f8812 14:03 FROM Léa REPLIED | Can you send the budget by Friday?\n"
            "f8830 14:20 YOU | Sure, tomorrow.\n"
            "\n"
            "## s2 · ChatGPT · AI CHAT · seen 14:05–14:20, 14:31–14:40 · ~12 min on screen (not "
            "continuous)\n"
            "(content withheld: password manager / banking)\n"
            "f8812 14:31 | Here is a plan\n");
}

TEST(Timeline, HeaderPiecesFollowTheirFields) {
  struct Case {
    const char* what;
    std::function<void(Segment&)> change;
    std::string rendered;
  };
  const std::string tail =
      " · seen 14:05–14:20, 14:31–14:40 · ~12 min on screen (not continuous)\n";
  // Optional fields go by presence: an empty thread still gives THREAD and an empty note still
  // gives "()", though a false assistant adds nothing. Halves round up, so 0.5 becomes 1 and 2.5
  // becomes 3, where rounding to even would give 0 and 2. An empty app leaves its place blank,
  // hence two spaces in a row.
  const std::vector<Case> cases = {
      {"plain", [](Segment&) {}, "## s1 · Code" + tail},
      {"empty app", [](Segment& s) { s.app.clear(); }, "## s1 · " + tail},
      {"quotes kept as they are", [](Segment& s) { s.window = "say \"hi\""; },
       "## s1 · Code · \"say \"hi\"\"" + tail},
      {"assistant false", [](Segment& s) { s.assistant = false; }, "## s1 · Code" + tail},
      {"empty thread", [](Segment& s) { s.thread = ""; }, "## s1 · Code · THREAD" + tail},
      {"no visits", [](Segment& s) { s.visits.clear(); },
       "## s1 · Code · seen  · ~12 min on screen (not continuous)\n"},
      {"damaged visit", [](Segment& s) { s.visits = {{"09:00"}}; },
       "## s1 · Code · seen 09:00– · ~12 min on screen (not continuous)\n"},
      {"0.4 minutes", [](Segment& s) { s.activeMin = 0.4; },
       "## s1 · Code · seen 14:05–14:20, 14:31–14:40 · ~0 min on screen (not continuous)\n"},
      {"0.5 minutes", [](Segment& s) { s.activeMin = 0.5; },
       "## s1 · Code · seen 14:05–14:20, 14:31–14:40 · ~1 min on screen (not continuous)\n"},
      {"2.5 minutes", [](Segment& s) { s.activeMin = 2.5; },
       "## s1 · Code · seen 14:05–14:20, 14:31–14:40 · ~3 min on screen (not continuous)\n"},
      {"empty note", [](Segment& s) { s.privateNote = ""; }, "## s1 · Code" + tail + "()\n"},
  };
  for (const Case& c : cases) {
    Timeline t;
    t.segments = {segment("s1", "Code", "")};
    c.change(t.segments[0]);
    EXPECT_EQ(t.render(), c.rendered) << c.what;
  }
}

TEST(Timeline, LineTagsFollowAuthorship) {
  struct Case {
    Line line;
    std::string rendered;
  };
  // YOU wins over a sender, so a line with both shows no name. An empty sender still prints FROM,
  // and REPLIED needs a true value: false looks the same as unset.
  const Case cases[] = {
      {{"f1", "09:00", "x", std::nullopt, std::nullopt, std::nullopt}, "f1 09:00 | x"},
      {{"f1", "09:00", "x", true, "Léa", std::nullopt}, "f1 09:00 YOU | x"},
      {{"f1", "09:00", "x", true, std::nullopt, true}, "f1 09:00 YOU REPLIED | x"},
      {{"f1", "09:00", "x", false, "", std::nullopt}, "f1 09:00 FROM  | x"},
      {{"a3", "09:00", "x", false, std::nullopt, false}, "a3 09:00 | x"},
  };
  for (const Case& c : cases) {
    Timeline t;
    t.segments = {segment("s1", "Code", "")};
    t.segments[0].lines = {c.line};
    std::string text = t.render();
    // Skips the header line, so the comparison covers the tagged line and its newline and nothing
    // more.
    size_t first = text.find('\n') + 1;
    EXPECT_EQ(text.substr(first), c.rendered + "\n");
  }
}

TEST(Timeline, LooksUpSegmentsAndLines) {
  Timeline t = sample();
  ASSERT_NE(t.segment("s2"), nullptr);
  EXPECT_EQ(t.segment("s2")->app, "ChatGPT");
  EXPECT_EQ(t.segment("S2"), nullptr);
  EXPECT_EQ(t.segment("s9"), nullptr);
  // A ref need not be unique. Each match comes as a pair of segment and line, in segment order,
  // and a ref without matches gives an empty list, not an error.
  auto both = t.lines("f8812");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].first->id, "s1");
  EXPECT_EQ(both[0].second->t, "14:03");
  EXPECT_EQ(both[1].first->id, "s2");
  EXPECT_TRUE(t.lines("f1").empty());
}

}  // namespace
}  // namespace tidewell
