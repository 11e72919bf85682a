// The recorder's answers to the planner and the first look, against the fake recorder.
#include <gtest/gtest.h>

#include "day/today_file.h"
#include "fakes/fake_recorder.h"
#include "live/first_minute.h"
#include "recorder/screenpipe_client.h"
#include "testkit/dates.h"
#include "testkit/recorded_sleep.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::OcrItem;
using std::chrono::minutes;
using std::chrono::seconds;

// Checks what the recorder client reports about past activity, from single search requests up to a
// complete plan. A fake recorder serves stored captures or queued replies and keeps the requests,
// so the tests can compare both the results and the queries sent. newestScreenRows fetches a few
// recent rows, and the probe from historyProbe gives the planner the newest capture time and the
// active minutes. The last test joins the real planner to that probe, without scripted answers.
const Date kProbeNow = testkit::utc("2026-03-04T12:00:00Z");

TEST(HistoryProbe, NewestScreenRowsAsksForAFewShortRows) {
  FakeRecorder fake;
  fake.addItems(
      {OcrItem{testkit::utc("2026-03-04T08:00:00Z"), "Mail", "Inbox", "long text", 1}.item(),
       OcrItem{testkit::utc("2026-03-04T08:05:00Z"), "Firefox", "Docs", "other text", 2}.item()});
  ScreenpipeClient client(fake.config());
  // The limit is held between 1 and 20: zero is sent as 1 and fifty as 20, while seven passes
  // unchanged.
  for (auto [limit, sent] : {std::pair{0, "1"}, {50, "20"}, {7, "7"}}) {
    std::optional<std::vector<Json>> rows =
        client.newestScreenRows(testkit::utc("2026-03-04T07:00:00.750Z"), kProbeNow, limit);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), limit == 0 ? 1u : 2u);
    // Rows come newest first, so the 08:05 capture leads even when only one row is requested. The
    // newest-capture lookup depends on this order.
    EXPECT_EQ((*rows)[0]["content"]["app_name"], "Firefox");
    // The start loses its .750 because times are sent in whole seconds. A content length of 1
    // keeps the replies small, as the captured text itself is not needed.
    EXPECT_EQ(fake.requests("/search").back().query,
              (std::map<std::string, std::string>{{"content_type", "ocr"},
                                                  {"limit", sent},
                                                  {"offset", "0"},
                                                  {"start_time", "2026-03-04T07:00:00Z"},
                                                  {"end_time", "2026-03-04T12:00:00Z"},
                                                  {"max_content_length", "1"}}));
  }
}

TEST(HistoryProbe, NewestScreenRowsFailsQuietly) {
  FakeRecorder fake;
  ScreenpipeClient client(fake.config());
  testkit::RecordedSleep sleep;
  // Pauses made by the client go to the test's own function, so a failing request does not hold up
  // the run.
  client.sleep = sleep.fn();
  struct Case {
    FakeReply reply;
    // No value means the request failed; zero means the recorder answered but gave no usable rows.
    std::optional<size_t> rows;
  };
  // A server error, invalid JSON or a top-level array counts as failure. An object whose data is
  // absent or not a list gives zero rows. So does a list with a stray number in it: the
  // well-formed row beside the 3 is not kept either.
  for (const Case& c : {
           Case{FakeReply::error(500, "boom"), std::nullopt},
           Case{FakeReply{200, "not json"}, std::nullopt},
           Case{FakeReply::json(Json::array()), std::nullopt},
           Case{FakeReply::json({{"data", "none"}}), 0},
           Case{FakeReply::json({{"data", {{{"content", Json::object()}}, 3}}}), 0},
           Case{FakeReply::json({{"data", {{{"content", Json::object()}}}}}), 1},
           Case{FakeReply::json(Json::object()), 0},
       }) {
    fake.queue("/search", c.reply);
    std::optional<std::vector<Json>> rows =
        client.newestScreenRows(kProbeNow - minutes(5), kProbeNow, 20);
    ASSERT_EQ(rows.has_value(), c.rows.has_value()) << c.reply.body;
    if (rows) {
      EXPECT_EQ(rows->size(), *c.rows) << c.reply.body;
    }
  }
  Config down = fake.config();
  // A refused connection must also end as "no value" and not as an exception.
  down.screenpipe_url = "http://127.0.0.1:1";
  ScreenpipeClient gone(down);
  EXPECT_FALSE(gone.newestScreenRows(kProbeNow - minutes(5), kProbeNow, 20));
}

TEST(HistoryProbe, NewestCaptureIsTheFirstRowsTime) {
  FakeRecorder fake;
  fake.addItems({OcrItem{testkit::utc("2026-03-04T08:00:00Z"), "Mail", "Inbox", "a", 1}.item(),
                 OcrItem{testkit::utc("2026-03-04T08:41:10.250Z"), "Mail", "Inbox", "b", 2}.item(),
                 OcrItem{testkit::utc("2026-03-04T10:00:00Z"), "Mail", "Inbox", "c", 3}.item()});
  ScreenpipeClient client(fake.config());
  FirstMinute::Probe probe = client.historyProbe();
  // The 10:00 capture lies after the end of the span, so 08:41:10.250 is the newest inside it. The
  // fraction is kept here; rounding to a minute is left to the planner.
  EXPECT_EQ(probe.newestCapture(testkit::utc("2026-03-03T12:00:00Z"),
                                testkit::utc("2026-03-04T09:00:00Z")),
            testkit::utc("2026-03-04T08:41:10.250Z"));
  EXPECT_EQ(fake.requests("/search").back().query.at("limit"), "1");
  EXPECT_FALSE(probe.newestCapture(testkit::utc("2026-03-03T12:00:00Z"),
                                   testkit::utc("2026-03-04T07:00:00Z")));

  // An unreadable timestamp, content that is not an object and a server error all come back as no
  // capture, which makes the planner keep its usual window.
  fake.queue("/search", FakeReply::json({{"data", {{{"content", {{"timestamp", "soon"}}}}}}}));
  EXPECT_FALSE(probe.newestCapture(testkit::utc("2026-03-03T12:00:00Z"), kProbeNow));
  fake.queue("/search", FakeReply::json({{"data", {{{"content", "x"}}}}}));
  EXPECT_FALSE(probe.newestCapture(testkit::utc("2026-03-03T12:00:00Z"), kProbeNow));
  fake.queue("/search", FakeReply::error(500, "down"));
  EXPECT_FALSE(probe.newestCapture(testkit::utc("2026-03-03T12:00:00Z"), kProbeNow));
}

TEST(HistoryProbe, QuietMorningIsReadFromTheEveningBefore) {
  FakeRecorder fake;
  // Busy from 05:00 to 06:30, then two captures in the last three hours.
  for (int m = 0; m <= 90; ++m) {
    // One capture a minute gives 91 of them, the last at 06:30:20. That rounds up to 06:31, and
    // three hours back gives the expected start of 03:31.
    fake.add(OcrItem{testkit::utc("2026-03-04T05:00:20Z") + minutes(m), "Code", "main.cpp", "x", m}
                 .item());
  }
  fake.add(OcrItem{testkit::utc("2026-03-04T11:00:00Z"), "Mail", "Inbox", "x", 100}.item());
  fake.add(OcrItem{testkit::utc("2026-03-04T11:30:00Z"), "Mail", "Inbox", "x", 101}.item());
  ScreenpipeClient client(fake.config());
  FirstMinute::Plan plan = FirstMinute::plan(kProbeNow, 3, nullptr, {}, client.historyProbe());
  EXPECT_EQ(plan, FirstMinute::Plan::earlier(testkit::utc("2026-03-04T03:31:00Z"),
                                             testkit::utc("2026-03-04T06:31:00Z")));
  // Two activity requests, for the current window and for the stretch found, and one search for
  // the newest capture are the whole cost of a plan.
  EXPECT_EQ(fake.requests("/activity-summary").size(), 2u);
  EXPECT_EQ(fake.requests("/search").size(), 1u);

  // Once that stretch was read, the quiet morning only stamps the day file.
  const FirstMinute::Stretch read{testkit::utc("2026-03-04T03:31:00Z"),
                                  testkit::utc("2026-03-04T06:31:00Z")};
  // The recorded read covers the entire stretch, but that alone is not enough: the planner also
  // needs a previous file with a good status before it answers alreadyRead.
  TodayFile previous;
  previous.status = "ok";
  previous.generated_at = Clock::isoFmt(kProbeNow - minutes(15));
  EXPECT_EQ(FirstMinute::plan(kProbeNow, 3, &previous, {read}, client.historyProbe()),
            FirstMinute::Plan::alreadyRead());
}

}  // namespace
}  // namespace tidewell
