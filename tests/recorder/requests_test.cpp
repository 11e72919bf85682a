// How every request to the recorder is built and sent, and the generic reads.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/transport_error.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"
#include "testkit/recorded_sleep.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
using std::chrono::milliseconds;

TEST(RecorderRequests, QueryKeysGoOutSortedWithTheThreeHeaders) {
  FakeRecorder fake;
  // The fake answers 401 without this token, so the 200 below also shows that the token was
  // accepted.
  fake.requireToken("sp-token");
  ScreenpipeClient client(fake.config("sp-token"));
  auto reply = client.get(
      "/search", {{"offset", "0"}, {"content_type", "all"}, {"limit", "20"}, {"q", "a b&c=d/é"}});
  EXPECT_EQ(reply.status, 200);
  auto seen = fake.requests("/search");
  ASSERT_EQ(seen.size(), 1u);
  // The comparison stops at "q=" so that it fixes the key order without fixing how the value is
  // escaped; the decoded value is checked next.
  EXPECT_TRUE(seen[0].target.starts_with("/search?content_type=all&limit=20&offset=0&q="))
      << seen[0].target;
  EXPECT_EQ(seen[0].query.at("q"), "a b&c=d/é");  // received unchanged
  EXPECT_EQ(seen[0].header("authorization"), "Bearer sp-token");
  EXPECT_EQ(seen[0].header("x-screenpipe-client"), "api");
  EXPECT_EQ(seen[0].header("x-screenpipe-agent"), "tidewell");

  client.get("/meetings", {});
  EXPECT_EQ(fake.requests("/meetings").at(0).target, "/meetings");  // no "?"
}

TEST(RecorderRequests, GetReturnsAnyStatusWithItsBody) {
  FakeRecorder fake;
  ScreenpipeClient client(fake.config());
  // get hands back an error status as an ordinary reply, while json turns one into an EngineError.
  auto reply = client.get("/no-such-path", {});
  EXPECT_EQ(reply.status, 404);
  EXPECT_NE(reply.body.find("not found"), std::string::npos);

  const Date start = *Clock::parse("2026-03-04T09:00:00Z");
  // The second meeting has only an id and a start, so its end and title must come back as null. An
  // offset of 1 skips the first meeting.
  fake.setMeetings({{1, start, start + std::chrono::minutes(30), "zoom.us", "Standup"},
                    {2, start + std::chrono::hours(1)}});
  reply = client.get("/meetings", {{"limit", "1"}, {"offset", "1"}});
  EXPECT_EQ(reply.status, 200);
  Json calls = Json::parse(reply.body);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["id"], 2);
  EXPECT_TRUE(calls[0]["meeting_end"].is_null());
  EXPECT_TRUE(calls[0]["title"].is_null());

  client.fetchOverride = [](const std::string& path, const ScreenpipeClient::Query& q) {
    return ScreenpipeClient::Reply{path + "?" + q.at("k"), 299};
  };
  reply = client.get("/x", {{"k", "v"}});
  EXPECT_EQ(reply.body, "/x?v");
  EXPECT_EQ(reply.status, 299);
  EXPECT_EQ(fake.requests().size(), 2u);  // the override never reaches the recorder
}

TEST(RecorderRequests, JsonWaitsOutOneBusyAnswer) {
  FakeRecorder fake;
  // The queued reply is served first, and the summary set below answers the retry. That makes two
  // requests with one wait between them.
  fake.queue("/activity-summary", FakeReply::busy());
  fake.setActivitySummary({{"total_active_minutes", 5}});
  testkit::RecordedSleep sleep;
  ScreenpipeClient client(fake.config());
  client.sleep = sleep.fn();
  EXPECT_EQ(client.json("/activity-summary", {})["total_active_minutes"], 5);
  EXPECT_EQ(sleep.waits(), std::vector<milliseconds>{milliseconds(800)});
  EXPECT_EQ(fake.requests("/activity-summary").size(), 2u);
}

TEST(RecorderRequests, JsonFailuresNameThePathAndStatus) {
  struct Case {
    std::vector<FakeReply> replies;
    std::string message;
  };
  // In the first case the second busy answer uses up the only retry, so the message carries its
  // status, 429, and not that of the first. In the last case the brackets balance, so only the
  // depth is at fault.
  const std::vector<Case> cases = {
      {{FakeReply::busy(), FakeReply::busy(std::nullopt, 429)}, "/p 429"},
      {{FakeReply::error(401, "no")}, "/p 401"},
      {{FakeReply::json(Json::array())}, "/p 200"},  // valid JSON, not an object
      {{FakeReply{200, "<html>oops</html>", "text/html"}}, "/p 200: not JSON"},
      {{FakeReply{200, R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}"}},
       "/p 200: nested deeper than 128 levels"},
  };
  // Each case gets its own recorder and client, so no queued reply or recorded wait carries over
  // to the next.
  for (const Case& c : cases) {
    FakeRecorder fake;
    for (const FakeReply& r : c.replies) fake.queue("/p", r);
    testkit::RecordedSleep sleep;
    ScreenpipeClient client(fake.config());
    client.sleep = sleep.fn();
    try {
      client.json("/p", {});
      ADD_FAILURE() << c.message;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), EngineError::Kind::screenpipe);
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(RecorderRequests, ATokenWithALineBreakIsNeverSent) {
  FakeRecorder fake;
  for (const char* bad : {"sp\r\nX-Evil: 1", "sp\ttoken", "sp\x7f"}) {
    // Building the client with such a token must succeed; it is get that throws, before anything
    // reaches the recorder. A line break inside a header value would end that header and begin
    // another.
    ScreenpipeClient client(fake.config(bad));
    EXPECT_THROW(client.get("/search", {}), EngineError) << bad;
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST(RecorderRequests, TransportFailuresReachTheCaller) {
  FakeRecorder fake;
  // Locals are destroyed in reverse order, so the promise goes before the fake. Destroying an
  // unfulfilled promise makes its future ready, which releases the held answer.
  std::promise<void> late;  // the slow answer comes once the test ends, before the recorder
  fake.queue("/cut", FakeReply::cutConnection());
  fake.queue("/slow", FakeReply::json(Json::object()).heldUntil(late.get_future().share()));
  ScreenpipeClient client(fake.config());
  EXPECT_THROW(client.get("/cut", {}), TransportError);
  client.requestTimeout = 1;
  try {
    client.get("/slow", {});
    FAIL();
  } catch (const TransportError& e) {
    EXPECT_TRUE(e.timedOut());
  }

  Config down = fake.config();
  {
    // The server runs only long enough to lend a well-formed local address. Once the block ends
    // nothing answers there, so the request fails in transport.
    testkit::LoopbackServer closed;
    closed.start();
    down.screenpipe_url = closed.base();
  }
  EXPECT_THROW(ScreenpipeClient(down).get("/search", {}), TransportError);
  down.screenpipe_url = "not a url";
  // For a malformed address only some standard exception is required, not a TransportError.
  EXPECT_THROW(ScreenpipeClient(down).get("/search", {}), std::exception);
}

// An answer too large, or one that never ends, is cut at the client's bounds while it
// arrives and reported as the recorder's error.
TEST(RecorderRequests, AnAnswerPastTheClientsBoundsIsTheRecordersError) {
  // The trailing comma lets the item repeat inside an array that is never closed.
  const std::string item = R"({"type":"OCR","content":{"text":"filler"}},)";
  struct Case {
    const char* name;
    FakeReply reply;
    std::string message;
  };
  // The first two answers pass the size bound: 256 KB against 64 KB, and a stream without end. The
  // third sends 43 bytes every 100 ms, roughly 430 bytes in a second, so the time bound is reached
  // long before the size bound.
  const Case cases[] = {
      {"too large", FakeReply::json({{"data", std::string(256 * 1024, 'x')}}),
       "screenpipe: /search sent more than 64 KB, so Tidewell stopped reading it."},
      {"never ends", FakeReply::endless(R"({"data":[)", item),
       "screenpipe: /search sent more than 64 KB, so Tidewell stopped reading it."},
      {"drips for ever", FakeReply::endless(R"({"data":[)", item, milliseconds(100)),
       "screenpipe: /search did not finish within 1 s, so Tidewell stopped waiting."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRecorder fake;
    fake.queue("/search", c.reply);
    ScreenpipeClient client(fake.config());
    client.maxReplyBytes = 64 * 1024;
    // This bounds the time for the whole answer, so data that keeps arriving does not extend it.
    client.requestLimit = 1;
    try {
      client.get("/search", {});
      ADD_FAILURE() << "read whole";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), EngineError::Kind::screenpipe);
      // what() includes the "screenpipe: " prefix, which message() leaves out.
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(RecorderRequests, AStopRequestCancelsAWait) {
  FakeRecorder fake;
  fake.queue("/p", FakeReply::busy());
  std::stop_source source;
  // The token belongs to the client and not to one call, so a stop covers its later requests too.
  ScreenpipeClient client(fake.config(), source.get_token());
  std::vector<milliseconds> waits;
  // The stop arrives while the client waits out the busy recorder.
  client.sleep = [&](milliseconds wait, std::stop_token stop) {
    waits.push_back(wait);
    source.request_stop();
    // The stop has already been requested when this real wait begins, so json must end in
    // Cancelled and not go on to its retry.
    Sleep::wait(wait, stop);
  };
  EXPECT_THROW(client.json("/p", {}), Cancelled);
  EXPECT_EQ(waits, std::vector<milliseconds>{milliseconds(800)});
  // The token stays stopped, so a new request is cancelled as well.
  EXPECT_THROW(client.get("/search", {}), Cancelled);
  EXPECT_EQ(fake.requests("/p").size(), 1u);
}

}  // namespace
}  // namespace tidewell
