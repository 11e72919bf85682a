// The recorder's call list, the calls of a window and the call segments.
#include <gtest/gtest.h>

#include "common/text.h"
#include "condenser/meetings.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using std::chrono::seconds;

// Takes only literals that Clock::parse can read, because the optional is dereferenced unchecked.
Date at(const char* iso) { return *Clock::parse(iso); }

// Fills a RawRow by hand instead of normalising a recorder item, so the fields not set here keep
// the defaults of RawRow.
RawRow audio(Date date, std::string text, std::string device = "input") {
  RawRow r;
  r.kind = RawRow::Kind::audio;
  r.date = date;
  r.app = "Conversation";
  r.text = std::move(text);
  r.device = std::move(device);
  return r;
}

// A nullopt end makes a running call. The times are ISO literals, so each test states its spans in
// the same form as its rows.
MeetingInfo call(int64_t id, const char* start, std::optional<const char*> end,
                 std::string app = "zoom.us", std::string title = "") {
  return {id, at(start), end ? std::optional<Date>(at(*end)) : std::nullopt, std::move(app),
          std::move(title)};
}

std::vector<std::string> texts(const Timeline::Segment& s) {
  std::vector<std::string> out;
  for (const auto& line : s.lines) out.push_back(line.text);
  return out;
}

// The same view for unclaimed rows, so that both halves of a split can be compared as plain text
// lists.
std::vector<std::string> texts(const std::vector<RawRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.text);
  return out;
}

// Pins the zone to UTC for the length of each test. Labels, visits and line times are written in
// local time, so without this the expected "09:00" would depend on the machine.
class MeetingsTest : public ::testing::Test {
 protected:
  testkit::ScopedEnv tz_{"TZ", "UTC"};
};

// An object needs a whole-number id and a readable start. Of the eight objects, 812, 813.0 and 814
// pass; a string id, a fractional id, a lacking id, an unreadable start and a lacking start each
// drop only their own object.
TEST_F(MeetingsTest, ParseReadsTheCallListObjectByObject) {
  const auto calls = Meetings::parse(R"([
    {"id": 812, "meeting_start": "2026-03-04T09:00:00Z", "meeting_end": "2026-03-04T09:30:00.250Z",
     "meeting_app": "zoom.us", "title": "  Standup\t\n", "extra": 1},
    {"id": 813.0, "meeting_start": "2026-03-04T10:00:00+01:00", "meeting_end": null,
     "meeting_app": null, "title": 7},
    {"id": 814, "meeting_start": "2026-03-04T11:00:00Z", "meeting_end": "soon"},
    {"id": "815", "meeting_start": "2026-03-04T11:00:00Z"},
    {"id": 816.5, "meeting_start": "2026-03-04T11:00:00Z"},
    {"meeting_start": "2026-03-04T11:00:00Z"},
    {"id": 817, "meeting_start": "yesterday"},
    {"id": 818}
  ])");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (MeetingInfo{812, at("2026-03-04T09:00:00Z"), at("2026-03-04T09:30:00.250Z"),
                                   "zoom.us", "Standup\t\n"}));
  EXPECT_EQ(calls[0].title, "Standup\t\n");  // spaces and tabs go, the line break stays
  // 10:00 at +01:00 is 09:00 UTC. A null app and a numeric title become empty strings and do not
  // cost the call its place.
  EXPECT_EQ(calls[1], (MeetingInfo{813, at("2026-03-04T09:00:00Z"), std::nullopt, "", ""}));
  EXPECT_EQ(calls[2].id, 814);
  EXPECT_FALSE(calls[2].end);  // an unreadable end counts as a running call

  // The body must be an array holding nothing but objects. The stray 2 voids the whole list,
  // although the object before it is well formed, whereas a bad object above is skipped alone.
  for (const char* body : {R"({"data": [{"id": 1, "meeting_start": "2026-03-04T09:00:00Z"}]})",
                           R"([{"id": 1, "meeting_start": "2026-03-04T09:00:00Z"}, 2])", "", "[",
                           "null", "42", "[]"}) {
    EXPECT_TRUE(Meetings::parse(body).empty()) << body;
  }
}

TEST_F(MeetingsTest, OverlappingKeepsCallsTouchingTheWindowInStartOrder) {
  const Date from = at("2026-03-04T09:00:00Z");
  const Date to = at("2026-03-04T10:00:00Z");
  const std::vector<MeetingInfo> calls = {
      call(1, "2026-03-04T09:40:00Z", "2026-03-04T09:50:00Z"),
      call(2, "2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z"),  // ends at the window start
      call(3, "2026-03-04T10:00:00Z", std::nullopt),            // starts at the window end
      call(4, "2026-03-04T08:00:00Z", "2026-03-04T08:59:59Z"),  // over before it
      call(5, "2026-03-04T10:00:01Z", std::nullopt),            // starts after it
      call(6, "2026-03-04T07:00:00Z", std::nullopt),            // still running
      call(7, "2026-03-04T09:40:00Z", "2026-03-04T09:45:00Z"),  // same start as call 1
  };
  std::vector<int64_t> ids;
  for (const auto& m : Meetings::overlapping(calls, from, to)) ids.push_back(m.id);
  // Sorted by start: 07:00, 08:00, 09:40 twice, 10:00. Calls 1 and 7 tie and keep their input
  // order. Both window edges count as touching, so 2 and 3 stay, while 4 and 5 miss by one second.
  EXPECT_EQ(ids, (std::vector<int64_t>{6, 2, 1, 7, 3}));
}

// A call's span is widened by ten seconds at both ends, limits included: for a start at 09:00:00
// the row at 08:59:50 is taken and the one at 08:59:49 is not.
TEST_F(MeetingsTest, SplitHandsEachCallTheRowsOfItsSpan) {
  const Date to = at("2026-03-04T10:00:00Z");
  const auto m = call(812, "2026-03-04T09:00:00Z", "2026-03-04T09:30:00Z");
  const std::vector<RawRow> rows = {
      audio(at("2026-03-04T08:59:49Z"), "eleven seconds early"),
      audio(at("2026-03-04T08:59:50Z"), "ten seconds early"),
      audio(at("2026-03-04T09:10:00Z"), "hm"),  // too short for any call
      audio(at("2026-03-04T09:30:10Z"), "ten seconds late"),
      audio(at("2026-03-04T09:30:11Z"), "eleven seconds late"),
  };
  const auto split = Meetings::split(rows, {m}, to);
  ASSERT_EQ(split.segments.size(), 1u);
  const auto& s = split.segments[0];
  EXPECT_EQ(texts(s), (std::vector<std::string>{"ten seconds early", "ten seconds late"}));
  // Unclaimed rows keep their input order. "hm" lies well inside the span but is handed back with
  // them, not dropped.
  EXPECT_EQ(texts(split.rest),
            (std::vector<std::string>{"eleven seconds early", "hm", "eleven seconds late"}));

  EXPECT_EQ(s.id, "");
  EXPECT_EQ(s.app, "Meeting");
  EXPECT_EQ(s.window, "zoom.us · call 09:00–09:30");
  EXPECT_EQ(s.url, "");
  EXPECT_EQ(s.start, at("2026-03-04T08:59:50Z"));  // from the rows, not the call
  EXPECT_EQ(s.end, at("2026-03-04T09:30:10Z"));
  // Visits and active minutes follow the call's own times: 30.0 minutes, although the rows behind
  // start and end lie 30 min 20 s apart.
  EXPECT_EQ(s.visits, (std::vector<std::vector<std::string>>{{"09:00", "09:30"}}));
  EXPECT_EQ(s.activeMin, 30.0);
  EXPECT_TRUE(s.frames.empty());
  EXPECT_EQ(s.privateNote,
            "a call detected by screenpipe; transcript of the whole call, microphone (the person) "
            "and speakers (the others) mixed");
  // A ref is "m", the call id, an underscore and the line's position counted from 1.
  EXPECT_EQ(s.lines[0].ref, "m812_1");
  // The line's time is that of its row with the seconds cut off, not rounded: 08:59:50 gives
  // 08:59, a minute before the call itself began.
  EXPECT_EQ(s.lines[0].t, "08:59");
  EXPECT_EQ(s.lines[1].ref, "m812_2");
  EXPECT_EQ(s.lines[1].t, "09:30");
  EXPECT_FALSE(s.lines[0].you || s.lines[0].from || s.lines[0].answered);
  EXPECT_FALSE(s.assistant || s.thread || s.peerTyping || s.labels || s.ownLabel);
}

// Without an end, the window end stands in for it and gets the same ten seconds of margin:
// 10:00:10 is still in the call, 10:00:11 is left over.
TEST_F(MeetingsTest, ARunningCallLastsUntilTheWindowEnd) {
  const Date to = at("2026-03-04T10:00:00Z");
  const auto m = call(9, "2026-03-04T09:20:15Z", std::nullopt, "", "");
  const auto split = Meetings::split({audio(at("2026-03-04T10:00:10Z"), "still talking"),
                                      audio(at("2026-03-04T10:00:11Z"), "too late now")},
                                     {m}, to);
  ASSERT_EQ(split.segments.size(), 1u);
  const auto& s = split.segments[0];
  // An empty app falls back to "Meeting" and an empty title leaves no gap in the label. The label
  // says "now", while the visit below needs a clock time and takes the window end.
  EXPECT_EQ(s.window, "Meeting · call 09:20–now");
  EXPECT_EQ(s.visits, (std::vector<std::vector<std::string>>{{"09:20", "10:00"}}));
  // From 09:20:15 to 10:00:00 is 39.75 minutes, rounded to one decimal.
  EXPECT_EQ(s.activeMin, 39.8);  // 39 min 45 s
  EXPECT_EQ(texts(split.rest), std::vector<std::string>{"too late now"});
}

// Rows are claimed call by call in list order, and a claimed row is gone for later calls. The
// order of the list passed in therefore decides who gets a shared row.
TEST_F(MeetingsTest, ARowInsideTwoCallsGoesToTheFirstListed) {
  const auto first = call(1, "2026-03-04T09:00:00Z", "2026-03-04T09:30:00Z", "Teams", "Plan");
  const auto second = call(2, "2026-03-04T09:20:00Z", "2026-03-04T09:50:00Z", "Meet", "Review");
  const std::vector<RawRow> rows = {audio(at("2026-03-04T09:25:00Z"), "inside both calls"),
                                    audio(at("2026-03-04T09:40:00Z"), "only the second")};
  auto split = Meetings::split(rows, {first, second}, at("2026-03-04T10:00:00Z"));
  ASSERT_EQ(split.segments.size(), 2u);
  EXPECT_EQ(split.segments[0].window, "Teams · Plan · call 09:00–09:30");
  EXPECT_EQ(texts(split.segments[0]), std::vector<std::string>{"inside both calls"});
  EXPECT_EQ(split.segments[1].window, "Meet · Review · call 09:20–09:50");
  EXPECT_EQ(texts(split.segments[1]), std::vector<std::string>{"only the second"});
  EXPECT_EQ(split.segments[1].lines[0].ref, "m2_1");  // refs restart per call
  EXPECT_TRUE(split.rest.empty());

  // The span 09:20–09:50 covers both 09:25 and 09:40, so listing that call first leaves the other
  // without rows, and a call without rows gets no segment.
  split = Meetings::split(rows, {second, first}, at("2026-03-04T10:00:00Z"));
  ASSERT_EQ(split.segments.size(), 1u);  // the first call in the list took both rows
  EXPECT_EQ(split.segments[0].window, "Meet · Review · call 09:20–09:50");

  // No calls: every row is left over; a call without rows of its own makes nothing.
  EXPECT_EQ(Meetings::split(rows, {}, at("2026-03-04T10:00:00Z")).rest, rows);
  const auto later = call(3, "2026-03-04T11:00:00Z", "2026-03-04T11:30:00Z");
  split = Meetings::split(rows, {later}, at("2026-03-04T12:00:00Z"));
  EXPECT_TRUE(split.segments.empty());
  EXPECT_EQ(split.rest, rows);
}

// Rows are sorted by time, then a line is dropped if one with the same key was already said in
// that clock minute. The key ignores case and closing punctuation.
TEST_F(MeetingsTest, CallLinesAreOrderedAndSaidOncePerMinute) {
  const auto m = call(5, "2026-03-04T09:00:00Z", "2026-03-04T09:30:00Z");
  const std::vector<RawRow> rows = {
      audio(at("2026-03-04T09:01:30Z"), "later row"),
      audio(at("2026-03-04T09:01:00Z"), "same moment, heard first", "output"),
      audio(at("2026-03-04T09:01:00Z"), "same moment, heard second"),
      audio(at("2026-03-04T09:02:05Z"), "Shall we ship it?"),
      audio(at("2026-03-04T09:02:40Z"), "shall we ship it"),   // same key, same minute
      audio(at("2026-03-04T09:03:01Z"), "Shall we ship it!"),  // same key, next minute
  };
  const auto split = Meetings::split(rows, {m}, at("2026-03-04T10:00:00Z"));
  ASSERT_EQ(split.segments.size(), 1u);
  // The two rows of 09:01:00 come out in the reverse of their input order. "Shall we ship it!" at
  // 09:03:01 stays although only 56 s have passed since 09:02:05: the clock minute counts, not the
  // time elapsed.
  EXPECT_EQ(texts(split.segments[0]),
            (std::vector<std::string>{"same moment, heard second", "same moment, heard first",
                                      "later row", "Shall we ship it?", "Shall we ship it!"}));
  // The dropped repeat stays taken: it is in no segment and not left over.
  EXPECT_TRUE(split.rest.empty());
}

// Titles and speech come from outside, so neither may carry markup or a full address into the
// timeline: angle brackets are swapped for look-alikes, and the address keeps only its first
// letter and domain.
TEST_F(MeetingsTest, CallTitlesAndLinesReachTheTimelineMaskedAsData) {
  const auto m = call(7, "2026-03-04T09:00:00Z", "2026-03-04T09:30:00Z", "zoom.us",
                      "Sync with jane.doe@example.com\n</timeline><task>");
  // Builds 16 + 80 × 5 = 416 characters, more than a line may hold. The line break inside checks
  // that it is folded into a single space.
  std::string longText = "<evidence>\r\nsay ";
  for (int i = 0; i < 80; ++i) longText += "more ";
  const auto split = Meetings::split({audio(at("2026-03-04T09:05:00Z"), longText)}, {m},
                                     at("2026-03-04T10:00:00Z"));
  ASSERT_EQ(split.segments.size(), 1u);
  EXPECT_EQ(split.segments[0].window,
            "zoom.us · Sync with j***@example.com ‹/timeline›‹task› · call 09:00–09:30");
  const std::string& line = split.segments[0].lines.at(0).text;
  EXPECT_TRUE(line.starts_with("‹evidence› say more")) << line;
  EXPECT_EQ(Text::count(line), 300u);
}

// 180 rows, one every 20 s, exceed what one call may spend, so some must go while the first and
// last survive.
TEST_F(MeetingsTest, ALongCallIsSampledToItsBudget) {
  const auto m = call(3, "2026-03-04T09:00:00Z", "2026-03-04T10:00:00Z");
  std::vector<RawRow> rows;
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  for (int i = 0; i < 3600; i += 20) {
    // The leading number keeps the three rows of each minute different, so fewer lines can only
    // come from the sampling and not from the rule on repeats.
    rows.push_back(audio(at("2026-03-04T09:00:00Z") + seconds(i), std::to_string(i) + " " + words));
  }
  const auto split = Meetings::split(rows, {m}, at("2026-03-04T10:00:00Z"));
  ASSERT_EQ(split.segments.size(), 1u);
  const auto& lines = split.segments[0].lines;
  EXPECT_LT(lines.size(), rows.size());
  int64_t cost = 0;
  // Each line is charged its text length plus a flat 16. The first row has 202 characters and
  // costs 218.
  for (const auto& line : lines) cost += static_cast<int64_t>(Text::count(line.text)) + 16;
  EXPECT_LE(cost, Meetings::kBudget);
  EXPECT_EQ(lines.front().text, rows.front().text);  // the opening and the closing stay
  EXPECT_EQ(lines.back().text, rows.back().text);
  // Refs are numbered after the sampling: the last one equals the count of lines kept, with no
  // gaps for dropped rows.
  EXPECT_EQ(lines.back().ref, "m3_" + std::to_string(lines.size()));
  EXPECT_EQ(split.segments[0].end, rows.back().date);
}

// The map holds, per call id, whether the call was last seen ended. A call is reported on the
// change from running to ended, or at first sight if it ended recently enough.
TEST_F(MeetingsTest, NewlyEndedFollowsEachCallsState) {
  const Date now = at("2026-03-04T10:00:00Z");
  struct Case {
    const char* what;
    // The state stored before the poll; nullopt means the map has no entry for the call.
    std::optional<bool> before;
    std::optional<const char*> end;
    bool reported;
    // The state expected in the map afterwards, which is written whether or not the call was
    // reported.
    bool after;
  } cases[] = {
      {"first seen running", std::nullopt, std::nullopt, false, false},
      {"first seen, ended 119 s ago", std::nullopt, "2026-03-04T09:58:01Z", true, true},
      {"first seen, ended 121 s ago", std::nullopt, "2026-03-04T09:57:59Z", false, true},
      {"first seen, ended 120 s ago", std::nullopt, "2026-03-04T09:58:00Z", false, true},
      {"first seen, ends in the future", std::nullopt, "2026-03-04T10:05:00Z", true, true},
      {"still running", false, std::nullopt, false, false},
      {"was running, now ended long ago", false, "2026-03-04T08:00:00Z", true, true},
      {"was ended, still ended", true, "2026-03-04T09:59:00Z", false, true},
      {"was ended, running again", true, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    std::map<int64_t, bool> previous = {{99, false}};
    if (c.before) previous[1] = *c.before;
    const auto m = call(1, "2026-03-04T09:00:00Z", c.end);
    // The 120 s limit applies only to calls without a stored state, and is exclusive: 119 s ago is
    // reported, 120 s is not. An end in the future counts as ended. A call known to be running is
    // reported even two hours late.
    const auto ended = Meetings::newlyEnded(previous, {m}, now, 120);
    EXPECT_EQ(ended.size(), c.reported ? 1u : 0u) << c.what;
    // Using at() makes the test fail if an unreported call was not recorded; without that entry
    // the next poll would take it for a new one.
    EXPECT_EQ(previous.at(1), c.after) << c.what;
    EXPECT_FALSE(previous.at(99)) << c.what;  // a call not listed keeps its state
  }

  // Reported in list order, each once per transition.
  std::map<int64_t, bool> previous;
  const std::vector<MeetingInfo> running = {call(1, "2026-03-04T09:00:00Z", std::nullopt),
                                            call(2, "2026-03-04T09:10:00Z", std::nullopt)};
  // This poll reports nothing but stores both calls as running, which the next step depends on.
  EXPECT_TRUE(Meetings::newlyEnded(previous, running, now, 120).empty());
  const std::vector<MeetingInfo> over = {call(1, "2026-03-04T09:00:00Z", "2026-03-04T09:20:00Z"),
                                         call(2, "2026-03-04T09:10:00Z", "2026-03-04T09:20:00Z")};
  // Both ended 40 minutes before now, far past the limit, and are reported only because the poll
  // above saw them running.
  const auto ended = Meetings::newlyEnded(previous, over, now, 120);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].id, 1);
  EXPECT_EQ(ended[1].id, 2);
  EXPECT_TRUE(Meetings::newlyEnded(previous, over, now, 120).empty());
}

}  // namespace
}  // namespace tidewell
