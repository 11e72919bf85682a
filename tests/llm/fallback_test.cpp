/*
 * Checks when a call that failed on its primary backend is handed to a second one, and what the
 * second is given. Fallback.complete runs the primary first; a server or network failure leads to
 * the second backend with the same prompts and the time that is left, while other errors reach the
 * caller as they were. A requested stop overrides both and ends the call as Cancelled. The fixture
 * joins a real MessagesAPI on a fake server with a real ClaudeCLI on a fake tool, and the small
 * backends SlowFailing and Failing replace them where the time or the exact exception matters.
 */
#include "llm/fallback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/subprocess.h"
#include "common/transport_error.h"
#include "fakes/fake_claude.h"
#include "fakes/fake_messages_api.h"
#include "llm/backends.h"
#include "llm/claude_cli.h"
#include "llm/messages_api.h"
#include "llm/tool_scope.h"
#include "testkit/patience.h"

namespace tidewell {
namespace {

using fakes::FakeClaude;
using fakes::FakeMessagesAPI;

// The order of the members matters: backend is built from the server's endpoint and the tool's
// path, so api and tool must be declared before it, and scope comes first so that it surrounds
// them all.
struct FallbackToTool : ::testing::Test {
  ToolScope scope;
  FakeMessagesAPI api;
  FakeClaude tool;
  Fallback backend{
      std::make_shared<MessagesAPI>(
          api.endpoint(), std::map<std::string, std::string>{{"x-api-key", "k"}}, "m", "key"),
      std::make_shared<ClaudeCLI>(tool.path(), "m")};

  // The script stays in place for every call of a test, so a table of cases can run the tool
  // repeatedly without setting it again.
  void SetUp() override {
    tool.play({FakeClaude::delta("A"), FakeClaude::delta("B"), FakeClaude::result("AB")});
  }
};

TEST_F(FallbackToTool, TheToolAnswersWhenTheServerOrTheNetworkFails) {
  struct Case {
    const char* name;
    FakeMessagesAPI::Answer answer;
    std::vector<std::string> shown;
  } cases[] = {
      {"503", FakeMessagesAPI::error(503, "unavailable", "text/plain"), {"A", "AB"}},
      {"529 overloaded",
       FakeMessagesAPI::error(529, FakeMessagesAPI::errorBody("overloaded_error", "Overloaded")),
       {"A", "AB"}},
      {"500 speaking of a rate limit",
       FakeMessagesAPI::error(500, FakeMessagesAPI::errorBody("api_error", "rate limit exceeded")),
       {"A", "AB"}},
      {"stream cut after part of the reply",
       FakeMessagesAPI::unfinished({"Hel"}, true),
       {"Hel", "A", "AB"}},
      {"stream without its end", FakeMessagesAPI::unfinished({"Hel"}, false), {"Hel", "A", "AB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api.enqueue(c.answer);
    std::vector<std::string> shown;
    EXPECT_EQ(backend.complete("sys", "the prompt", {10, testkit::patienceSeconds},
                               [&](const std::string& t) { shown.push_back(t); }),
              "AB");
    // The callback gets the whole text so far, and the second backend starts from nothing. After
    // "Hel" from the broken stream comes "A", not "HelA", so a caller must replace what it shows
    // and not append to it.
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(tool.input(), "the prompt");
    EXPECT_EQ(tool.args().back(), "sys");
  }
  // Five cases and five requests: the server is asked once per call and not tried again before the
  // tool takes over.
  EXPECT_EQ(api.requests().size(), 5u);
}

TEST_F(FallbackToTool, TheToolAnswersWhenNothingListens) {
  // Starting and stopping a server yields a local address with a port that was just given up, so
  // the connection fails at once and without any outside network.
  testkit::LoopbackServer closed;
  closed.start();
  std::string endpoint = closed.base() + "/v1/messages";
  closed.stop();
  Fallback offline(
      std::make_shared<MessagesAPI>(endpoint, std::map<std::string, std::string>{}, "m", "key"),
      std::make_shared<ClaudeCLI>(tool.path(), "m"));
  EXPECT_EQ(offline.complete("s", "p", {1, testkit::patienceSeconds}), "AB");
}

TEST_F(FallbackToTool, RefusalsReachTheCallerWithoutASecondTry) {
  struct Case {
    FakeMessagesAPI::Answer answer;
    const char* text;
  } cases[] = {
      {FakeMessagesAPI::error(429, ""), "Rate limited, try again in a minute."},
      {FakeMessagesAPI::error(401, ""), "Invalid API key."},
      {FakeMessagesAPI::error(400, FakeMessagesAPI::errorBody("invalid_request_error", "bad")),
       "HTTP 400 bad"},
      {[] {
         // The reply breaks off with an error event inside a stream that began well. Unlike the
         // 529 answer with the same word in the test above, this goes to the caller and not to the
         // tool.
         FakeMessagesAPI::Answer a = FakeMessagesAPI::unfinished({"x"}, false);
         a.chunks.push_back(
             "data: {\"type\":\"error\",\"error\":{\"message\":\"Overloaded\"}}\n\n");
         return a;
       }(),
       "Overloaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    api.enqueue(c.answer);
    try {
      backend.complete("s", "p", {1, testkit::patienceSeconds});
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.description(), c.text);
    }
    // The tool is new for this test, so this covers the current case and all those before it.
    EXPECT_FALSE(tool.ran());
  }
}

// A backend that fails on the network after a while: the while passes on the test's
// clock of the call.
class SlowFailing : public LLMBackend {
 public:
  // The clock is held by reference and moved forward in complete, so the variable must outlive
  // this backend. No real time passes.
  SlowFailing(std::chrono::milliseconds after, std::chrono::steady_clock::duration& clock)
      : after_(after), clock_(clock) {}
  std::string name() const override { return "slow"; }
  std::string complete(const std::string&, const std::string&, const Budget&, const OnText& = {},
                       std::stop_token = {}) const override {
    clock_ += after_;
    throw TransportError("connection reset");
  }

 private:
  std::chrono::milliseconds after_;
  std::chrono::steady_clock::duration& clock_;
};

// The call's time is the whole call's: the tool gets what the primary left, and
// nothing when it left none. The tool would run for an hour.
TEST_F(FallbackToTool, TheToolGetsOnlyTheTimeThePrimaryLeft) {
  tool.play({FakeClaude::delta("A"), "@sleep 3600"});
  const auto cli = std::make_shared<ClaudeCLI>(tool.path(), "m");
  std::chrono::steady_clock::duration spent{};
  // The time is a fixed origin plus spent, so only SlowFailing moves it.
  const SteadyNowFn clock = [&] { return std::chrono::steady_clock::time_point() + spent; };
  // The primary uses 0.6 s of a budget of 0.5 s. Nothing is left, so its own TransportError
  // reaches the caller and the tool is not started.
  EXPECT_THROW(
      Fallback(std::make_shared<SlowFailing>(std::chrono::milliseconds(600), spent), cli, clock)
          .complete("s", "p", {1, 0.5}),
      TransportError);
  EXPECT_FALSE(tool.ran());

  try {
    // The primary uses 2 s of 4, and the tool's error names the 2 s that remained. The 0.6 s still
    // in spent from the first call does no harm, since only the difference within a call counts.
    Fallback(std::make_shared<SlowFailing>(std::chrono::seconds(2), spent), cli, clock)
        .complete("s", "p", {1, 4});
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.description(), "Claude did not finish within 2 s, so Tidewell stopped waiting.");
  }
  EXPECT_TRUE(tool.ran());
}

TEST_F(FallbackToTool, CancellingThePrimaryNeverStartsTheTool) {
  // The server sends "Hel" and then stalls, so the stop requested in the callback is what ends the
  // call.
  api.enqueue(FakeMessagesAPI::stalled({"Hel"}));
  std::stop_source stop;
  EXPECT_THROW(backend.complete(
                   "s", "p", {1, testkit::patienceSeconds},
                   [&](const std::string&) { stop.request_stop(); }, stop.get_token()),
               Cancelled);
  EXPECT_FALSE(tool.ran());
}

// A backend that fails with a given error and counts its calls.
class Failing : public LLMBackend {
 public:
  // A null error makes a backend that succeeds with "answer", which is how the tests build the
  // second one.
  explicit Failing(std::exception_ptr error) : error_(std::move(error)) {}
  std::string name() const override { return "failing"; }
  std::string complete(const std::string&, const std::string&, const Budget&, const OnText& = {},
                       std::stop_token = {}) const override {
    ++calls;
    if (error_) std::rethrow_exception(error_);
    return "answer";
  }
  // Mutable because complete is const and still has to count.
  mutable int calls = 0;

 private:
  std::exception_ptr error_;
};

// The kind of the error decides, not its words: "HTTP 500" in the text of a plain llm error or of
// a std::runtime_error is not retried, while the kind llmServer and a TransportError are.
TEST(Fallback, OnlyServerAndNetworkFailuresAreRetried) {
  struct Case {
    std::exception_ptr error;
    bool retried;
  } cases[] = {
      {std::make_exception_ptr(EngineError::llm("HTTP 500 boom", EngineError::Kind::llmServer)),
       true},
      {std::make_exception_ptr(TransportError("reset")), true},
      {std::make_exception_ptr(TransportError("slow", true)), true},
      {std::make_exception_ptr(EngineError::llm("HTTP 404 none")), false},
      {std::make_exception_ptr(EngineError::llm("HTTP 500 in words only")), false},
      {std::make_exception_ptr(EngineError::llm("x", EngineError::Kind::quota)), false},
      {std::make_exception_ptr(EngineError::llm("claude CLI exited 1: x")), false},
      {std::make_exception_ptr(EngineError::badOutput("HTTP 5")), false},
      {std::make_exception_ptr(std::runtime_error("HTTP 500")), false},
  };
  for (const Case& c : cases) {
    auto primary = std::make_shared<Failing>(c.error);
    auto second = std::make_shared<Failing>(nullptr);
    Fallback backend(primary, second);
    try {
      EXPECT_EQ(backend.complete("s", "p", {1, testkit::patienceSeconds}), "answer");
      EXPECT_TRUE(c.retried);
    } catch (...) {
      EXPECT_FALSE(c.retried);
      // Two exception pointers are equal only when they refer to the same exception object, so an
      // error that was wrapped or thrown anew would fail here.
      EXPECT_EQ(std::current_exception(), c.error) << "rethrown unchanged";
    }
    EXPECT_EQ(second->calls, c.retried ? 1 : 0);
    EXPECT_EQ(backend.name(), "failing→failing");
  }
}

TEST(Fallback, AStoppedCallIsCancelledWhateverThePrimaryThrew) {
  // A TransportError would normally lead to the second backend. Failing ignores the stop token, so
  // it is Fallback that has to notice the stop and turn the error into Cancelled.
  auto primary = std::make_shared<Failing>(std::make_exception_ptr(TransportError("aborted")));
  auto second = std::make_shared<Failing>(nullptr);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(Fallback(primary, second)
                   .complete("s", "p", {1, testkit::patienceSeconds}, {}, stop.get_token()),
               Cancelled);
  EXPECT_EQ(second->calls, 0);
}

TEST(Fallback, APickedProxyFallsBackToTheInstalledTool) {
  FakeMessagesAPI proxy;
  FakeClaude tool;
  // The scope makes the fake tool the one that pick finds; without it the picked proxy might have
  // no second backend.
  ToolScope scope(tool.folder());
  tool.play({FakeClaude::result("from the tool")});
  proxy.enqueue(FakeMessagesAPI::error(503, "down", "text/plain"));
  Config config;
  config.invite = "inv-9";
  // Only the base address is configured, and pick adds the path of the request.
  config.proxy_url = proxy.base();
  config.model = "M";
  auto backend = Backends::pick(std::nullopt, config);
  EXPECT_EQ(backend->complete("s", "p", {1, testkit::patienceSeconds}), "from the tool");
  EXPECT_EQ(backend->name(), "proxy:M→cli:M");
  EXPECT_EQ(proxy.requests().at(0).header("X-Tidewell-Invite"), "inv-9");
  // The arguments begin with "-p", "--model", so index 2 is the model's name. Both backends got
  // the configured one.
  EXPECT_EQ(tool.args().at(2), "M");
}

}  // namespace
}  // namespace tidewell
