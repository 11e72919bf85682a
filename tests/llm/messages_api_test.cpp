#include "llm/messages_api.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/transport_error.h"
#include "fakes/fake_messages_api.h"
#include "llm/cut_short.h"
#include "testkit/patience.h"

namespace tidewell {
namespace {

using fakes::FakeMessagesAPI;

MessagesAPI keyBackend(const FakeMessagesAPI& fake) {
  return MessagesAPI(fake.endpoint(), {{"x-api-key", "sk-test"}}, "model-x", "key");
}

MessagesAPI proxyBackend(const FakeMessagesAPI& fake) {
  return MessagesAPI(fake.endpoint(), {{"X-Tidewell-Invite", "inv-1"}}, "model-x", "proxy");
}

// The text of the error a call fails with, and its day-file code.
std::pair<std::string, std::string> failure(const MessagesAPI& api) {
  try {
    api.complete("sys", "prompt", {100, testkit::patienceSeconds});
  } catch (const std::exception& e) {
    return {e.what(), errorCode(e)};
  }
  return {"(no error)", ""};
}

TEST(MessagesAPI, SendsTheExactRequest) {
  FakeMessagesAPI fake;
  fake.enqueue(FakeMessagesAPI::stream({"ok"}));
  fake.enqueue(FakeMessagesAPI::stream({"ok"}));
  MessagesAPI api(fake.endpoint(),
                  {{"x-api-key", "sk-test"},
                   {"Content-Type", "text/plain"},
                   {"anthropic-version", "1999-01-01"}},
                  "model-x", "key");
  EXPECT_EQ(api.complete("You are terse.", "Say ok «é»", {12000, testkit::patienceSeconds}), "ok");
  EXPECT_EQ(api.complete("s", "p", {1200, testkit::patienceSeconds}), "ok");

  std::vector<FakeMessagesAPI::Request> seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("x-api-key"), "sk-test");
  EXPECT_EQ(seen[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  int contentTypes = 0;
  for (const auto& [name, value] : seen[0].headers)
    contentTypes += name == "content-type" || name == "Content-Type";
  EXPECT_EQ(contentTypes, 1);
  EXPECT_EQ(seen[0].json(), Json::parse(R"({
    "model": "model-x", "max_tokens": 4000, "system": "You are terse.", "stream": true,
    "messages": [{"role": "user", "content": "Say ok «é»"}]})"));
  EXPECT_EQ(seen[1].json()["max_tokens"], 1200);
  EXPECT_EQ(api.name(), "key:model-x");
}

TEST(MessagesAPI, TheProxyGetsTheInviteHeader) {
  FakeMessagesAPI fake;
  fake.enqueue(FakeMessagesAPI::stream({"ok"}));
  MessagesAPI api = proxyBackend(fake);
  EXPECT_EQ(api.complete("s", "p", {10, testkit::patienceSeconds}), "ok");
  FakeMessagesAPI::Request seen = fake.requests().at(0);
  EXPECT_EQ(seen.header("X-Tidewell-Invite"), "inv-1");
  EXPECT_EQ(seen.header("x-api-key"), "");
  EXPECT_EQ(api.name(), "proxy:model-x");
}

TEST(MessagesAPI, DeltasReachOnTextInOrder) {
  FakeMessagesAPI fake;
  fake.enqueue(FakeMessagesAPI::stream({"Hel", "lo", " wörld"}));
  std::vector<std::string> seen;
  EXPECT_EQ(keyBackend(fake).complete("s", "p", {10, testkit::patienceSeconds},
                                      [&](const std::string& text) { seen.push_back(text); }),
            "Hello wörld");
  EXPECT_EQ(seen, (std::vector<std::string>{"Hel", "Hello", "Hello wörld"}));
}

TEST(MessagesAPI, SkipsLinesThatAreNotTextEvents) {
  FakeMessagesAPI fake;
  FakeMessagesAPI::Answer answer;
  answer.chunks = {
      ": a comment\n\nevent: content_block_delta\ndata: not json\n\n",
      "data: [1,2]\n\ndata: {\"no\":\"type\"}\n\n",
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"input_json_delta\","
      "\"partial_json\":\"{}\"}}\n\n",
      "data:\t{\"type\":\"content_block_delta\",\"delta\":{\"text\":\"A\"}}\r\n\r\n",
      "data: {\"type\":\"content_block_del",
      "ta\",\"delta\":{\"text\":\"B\"}}\n\n",
      "data: {\"type\":\"message_stop\"}"};
  fake.enqueue(answer);
  EXPECT_EQ(keyBackend(fake).complete("s", "p", {10, testkit::patienceSeconds}), "AB");
}

TEST(MessagesAPI, EveryRefusalHasItsFixedTextAndCode) {
  std::string longBody(1000, 'z');
  longBody.replace(0, 5, "boom:");
  struct Case {
    const char* name;
    bool proxy;
    FakeMessagesAPI::Answer answer;
    std::string text;
    const char* code;
  } cases[] = {
      {"proxy 429 with a message", true,
       FakeMessagesAPI::error(
           429, FakeMessagesAPI::errorBody("rate_limit_error", "Over your rate limit")),
       "Over your rate limit", "quota"},
      {"proxy 429 without body", true, FakeMessagesAPI::error(429, ""),
       "Invite quota reached for today.", "quota"},
      {"key 429 without body", false, FakeMessagesAPI::error(429, ""),
       "Rate limited, try again in a minute.", "quota"},
      {"proxy 401", true,
       FakeMessagesAPI::error(401, FakeMessagesAPI::errorBody("authentication_error", "nope")),
       "Invalid invite code.", "invite"},
      {"key 401", false,
       FakeMessagesAPI::error(401, FakeMessagesAPI::errorBody("authentication_error", "nope")),
       "Invalid API key.", "apikey"},
      {"529 overloaded", false,
       FakeMessagesAPI::error(529, FakeMessagesAPI::errorBody("overloaded_error", "Overloaded")),
       "HTTP 529 Overloaded", "claude"},
      {"500 with a long plain body", false, FakeMessagesAPI::error(500, longBody, "text/plain"),
       "HTTP 500 " + longBody.substr(0, 300), "claude"},
      {"error as a string", false, FakeMessagesAPI::error(403, R"({"error":"forbidden"})"),
       "HTTP 403 forbidden", "claude"},
      {"top-level message", false, FakeMessagesAPI::error(400, R"({"message":"bad request"})"),
       "HTTP 400 bad request", "claude"},
      {"lines joined without separator", false,
       FakeMessagesAPI::error(502, "Bad\r\nGateway\n", "text/html"), "HTTP 502 BadGateway",
       "claude"},
      {"a 2xx other than 200", false, FakeMessagesAPI::error(204, ""), "HTTP 204 ", "claude"},
      // Words of a spent quota or a rate limit give "quota" whatever the status.
      {"403 usage limit", true,
       FakeMessagesAPI::error(
           403, FakeMessagesAPI::errorBody("permission_error", "usage limit reached for today")),
       "HTTP 403 usage limit reached for today", "quota"},
      {"500 rate limit", false,
       FakeMessagesAPI::error(500, FakeMessagesAPI::errorBody("api_error", "rate limit exceeded")),
       "HTTP 500 rate limit exceeded", "quota"},
      {"400 quota_exceeded", false, FakeMessagesAPI::error(400, R"({"error":"quota_exceeded"})"),
       "HTTP 400 quota_exceeded", "quota"},
      {"400 naming a rate only inside a word", false,
       FakeMessagesAPI::error(400, R"({"message":"inaccurate separator"})"),
       "HTTP 400 inaccurate separator", "claude"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMessagesAPI fake;
    fake.enqueue(c.answer);
    auto [text, code] = failure(c.proxy ? proxyBackend(fake) : keyBackend(fake));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(code, c.code);
  }
}

TEST(MessagesAPI, AnErrorBodyIsReadUpToItsMark) {
  // Twelve lines of 100 characters: reading stops once 601 characters are joined,
  // so a JSON body spread over more lines is not seen as JSON.
  std::string body;
  for (int i = 0; i < 12; ++i) body += std::string(99, static_cast<char>('a' + i)) + "\n";
  FakeMessagesAPI fake;
  fake.enqueue(FakeMessagesAPI::error(500, body, "text/plain"));
  EXPECT_EQ(failure(keyBackend(fake)).first, "HTTP 500 " + std::string(99, 'a') +
                                                 std::string(99, 'b') + std::string(99, 'c') +
                                                 std::string(3, 'd'));
}

TEST(MessagesAPI, StreamErrorEventsFailWithTheirMessage) {
  struct Case {
    std::string data;
    const char* text;
    const char* code;
  } cases[] = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       "Overloaded", "claude"},
      {R"({"type":"error","error":{"type":"rate_limit_error","message":"Slow down"}})", "Slow down",
       "quota"},
      {R"({"type":"error","error":{"message":42}})", "42", "claude"},
      {R"({"type":"error"})", "stream error", "claude"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    FakeMessagesAPI fake;
    FakeMessagesAPI::Answer answer = FakeMessagesAPI::unfinished({"par"}, false);
    answer.chunks.push_back("event: error\ndata: " + c.data + "\n\n");
    fake.enqueue(answer);
    std::string shown;
    try {
      keyBackend(fake).complete("s", "p", {10, testkit::patienceSeconds},
                                [&](const std::string& t) { shown = t; });
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_TRUE(e.isLLM());
      EXPECT_EQ(e.description(), c.text);
      EXPECT_EQ(errorCode(e), c.code);
    }
    EXPECT_EQ(shown, "par");
  }
}

TEST(MessagesAPI, AnIncompleteReplyIsATransportFailure) {
  struct Case {
    const char* name;
    FakeMessagesAPI::Answer answer;
  } cases[] = {
      {"connection cut mid-stream", FakeMessagesAPI::unfinished({"Hel", "lo"}, true)},
      {"stream ends without message_stop", FakeMessagesAPI::unfinished({"Hel", "lo"}, false)},
      {"empty stream", FakeMessagesAPI::error(200, "", "text/event-stream")},
      {"200 reply that is not JSON", FakeMessagesAPI::json("<html>gateway</html>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMessagesAPI fake;
    fake.enqueue(c.answer);
    EXPECT_THROW(keyBackend(fake).complete("s", "p", {10, testkit::patienceSeconds}),
                 TransportError);
  }
  testkit::LoopbackServer closed;
  closed.start();
  std::string endpoint = closed.base() + "/v1/messages";
  closed.stop();
  EXPECT_THROW(
      MessagesAPI(endpoint, {}, "m", "key").complete("s", "p", {1, testkit::patienceSeconds}),
      TransportError);
  EXPECT_THROW(
      MessagesAPI("not a url", {}, "m", "key").complete("s", "p", {1, testkit::patienceSeconds}),
      TransportError);
}

// A whole reply whose text is "a", after `n` lines of `line`.
FakeMessagesAPI::Answer after(size_t n, const std::string& line) {
  FakeMessagesAPI::Answer answer = FakeMessagesAPI::stream({"a"});
  answer.chunks.insert(answer.chunks.begin() + 1, n, "data: " + line + "\n\n");
  return answer;
}

// A reply that never ends, grows too large, holds one endless line or many lines each
// within their bound is cut while it arrives, as the model's error; so is one that
// outlasts the call's time.
TEST(MessagesAPI, AReplyPastItsBoundsIsTheModelsError) {
  const std::string tooLarge =
      "Claude sent more than 64 KB, so Tidewell stopped reading it. [reply size limit, 64 KB]";
  struct Case {
    const char* name;
    FakeMessagesAPI::Answer answer;
    double seconds;
    std::string text;
  } cases[] = {
      {"deltas for ever",
       FakeMessagesAPI::endless({"a"}, FakeMessagesAPI::delta(std::string(900, 'x'))),
       testkit::patienceSeconds, tooLarge},
      {"one line for ever", FakeMessagesAPI::endless({"a"}, std::string(4096, 'x')),
       testkit::patienceSeconds,
       "Claude sent more than 16 KB, so Tidewell stopped reading it. [line length limit, 16 KB]"},
      {"one JSON reply too large",
       FakeMessagesAPI::json(R"({"content":[{"type":"text","text":")" + std::string(100000, 'x') +
                             R"("}]})"),
       testkit::patienceSeconds, tooLarge},
      {"lines each within their bound, past the stream's",
       after(20, R"({"type":"ping","pad":")" + std::string(15000, 'x') + R"("})"),
       testkit::patienceSeconds,
       "Claude sent more than 256 KB, so Tidewell stopped reading it. [stream total limit, 256 "
       "KB]"},
      {"pings for ever",
       FakeMessagesAPI::endless({"a"}, FakeMessagesAPI::event({{"type", "ping"}}),
                                std::chrono::milliseconds(50)),
       1, "Claude did not finish within 1 s, so Tidewell stopped waiting. [total time limit, 1 s]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMessagesAPI fake;
    fake.enqueue(c.answer);
    EXPECT_EQ(cutShort(MessagesAPI(fake.endpoint(), {}, "model-x", "key", kSmallLimits), c.seconds),
              c.text);
  }
}

// An event of more values than it may hold, however few its bytes, ends the reading
// before it is all read.
TEST(MessagesAPI, AnEventOfTooManyValuesIsTheModelsError) {
  FakeMessagesAPI fake;
  fake.enqueue(after(1, manyValues()));
  EXPECT_EQ(cutShort(keyBackend(fake), testkit::patienceSeconds),
            "Claude sent more than 131072 JSON values in one piece, so Tidewell stopped reading "
            "it. [JSON values limit, 131072 in one piece]");
}

TEST(MessagesAPI, ReadsASingleJSONReply) {
  FakeMessagesAPI fake;
  fake.enqueue(FakeMessagesAPI::json(
      R"({"content":[{"type":"text","text":"A"},{"type":"tool_use"},{"type":"text","text":"B"}]})"));
  fake.enqueue(FakeMessagesAPI::json(R"({"id":"x"})"));
  std::vector<std::string> seen;
  auto record = [&](const std::string& t) { seen.push_back(t); };
  EXPECT_EQ(keyBackend(fake).complete("s", "p", {10, testkit::patienceSeconds}, record), "AB");
  EXPECT_EQ(keyBackend(fake).complete("s", "p", {10, testkit::patienceSeconds}, record), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"AB", ""}));
}

TEST(MessagesAPI, AStopRequestEndsAStalledStream) {
  FakeMessagesAPI fake;
  fake.enqueue(FakeMessagesAPI::stalled({"Hel"}));
  std::stop_source stop;
  EXPECT_THROW(keyBackend(fake).complete(
                   "s", "p", {10, testkit::patienceSeconds},
                   [&](const std::string&) { stop.request_stop(); }, stop.get_token()),
               Cancelled);
}

TEST(MessagesAPI, AHeaderWithALineBreakIsNeverSent) {
  FakeMessagesAPI fake;
  MessagesAPI api(fake.endpoint(), {{"X-Tidewell-Invite", "inv\r\nX-Evil: 1"}}, "m", "proxy");
  EXPECT_THROW(api.complete("s", "p", {10, testkit::patienceSeconds}), std::invalid_argument);
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

TEST(MessagesAPI, CredentialsInServerMessagesNeverReachTheErrorText) {
  fakes::FakeMessagesAPI fake;
  fake.enqueue(fakes::FakeMessagesAPI::error(
      400,
      fakes::FakeMessagesAPI::errorBody("invalid_request_error",
                                        "bad header sk-ant-api03-EXAMPLEexampleEXAMPLE0123"),
      "application/json"));
  auto [text, code] = failure(keyBackend(fake));
  EXPECT_EQ(text.find("EXAMPLEexample"), std::string::npos) << text;
  EXPECT_NE(text.find("[hidden]"), std::string::npos) << text;
}

}  // namespace
}  // namespace tidewell
