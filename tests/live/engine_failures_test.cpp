// What the engine says when a question or a refresh fails, and how a refresh after
// quiet hours reads the stretch before them.
#include <gtest/gtest.h>

#include "live/engine_fixture.h"
#include "llm/messages_api.h"
#include "search/index_doc.h"
#include "testkit/dates.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using fakes::FakeMessagesAPI;
using fakes::FakeReply;
using fakes::OcrItem;
using testkit::EngineFixture;
using testkit::ScopedEnv;

class EngineFailures : public EngineFixture {
 protected:
  // Refreshes, waits for the end and reads the day file.
  TodayFile refreshed() {
    engine->refresh();
    EXPECT_TRUE(settle());
    return store.load().value_or(TodayFile{});
  }
};

TEST_F(EngineFailures, AFailedQuestionSaysWhatFailedInItsLanguage) {
  index.add({IndexDoc{"screen", now - 3h, "Mail", "Invoice from Acme", "",
                      "Invoice 2041 from Acme, due Friday", 501, "", ""}});
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string question;
    std::string error;
    std::string code;
  };
  const std::string english = "Where did I see the invoice from Acme?";
  const std::string french = "Où ai-je vu la facture d'Acme ?";
  const auto refusal = [this](int status, const std::string& body) {
    return [this, status, body] { model.enqueue(FakeMessagesAPI::error(status, body)); };
  };
  const Case cases[] = {
      // The model's own words, whatever the refusal.
      {"a refused invite", refusal(401, FakeMessagesAPI::errorBody("authentication_error", "no")),
       english, "Invalid invite code.", "invite"},
      {"a spent quota", refusal(429, FakeMessagesAPI::errorBody("rate_limit_error", "Slow down")),
       french, "Slow down", "quota"},
      {"a bad request",
       refusal(400, FakeMessagesAPI::errorBody("invalid_request_error", "too long")), english,
       "HTTP 400 too long", "claude"},
      {"a server failure", refusal(500, FakeMessagesAPI::errorBody("api_error", "Internal")),
       english, "HTTP 500 Internal", "claude"},
      // A reply cut short is no refusal.
      {"a cut reply", [this] { model.enqueue(FakeMessagesAPI::unfinished({"In"}, true)); }, english,
       "Couldn't answer. Try again.", "network"},
      {"a cut reply, in French",
       [this] { model.enqueue(FakeMessagesAPI::unfinished({"Dans"}, true)); }, french,
       "La réponse n'a pas abouti. Réessaie.", "network"},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fail();
    const Json answer = ask(c.question);
    EXPECT_EQ(answer.at("status"), "error");
    EXPECT_EQ(answer.at("error"), c.error);
    EXPECT_TRUE(logged("Tidewell engine: ask failed (" + c.code + ")"));
  }
  EXPECT_EQ(history(), "[]");
}

TEST_F(EngineFailures, AQuestionTheRecorderRefusesNamesScreenpipe) {
  // Nothing in the index, and the recorder refuses every search.
  recorder.addRule([](const fakes::LoggedRequest& request) -> std::optional<FakeReply> {
    if (request.path != "/search") return std::nullopt;
    return FakeReply::json({{"error", "forbidden"}}, 403);
  });
  start();
  for (const auto& [question, error] :
       {std::pair<std::string, std::string>{"Where did I see the invoice from Acme?",
                                            "screenpipe is not answering."},
        {"Où ai-je vu la facture d'Acme ?", "screenpipe ne répond pas."}}) {
    const Json answer = ask(question);
    EXPECT_EQ(answer.at("status"), "error");
    EXPECT_EQ(answer.at("error"), error);
  }
  EXPECT_TRUE(logged("Tidewell engine: ask failed (screenpipe)"));
}

TEST_F(EngineFailures, AnUnreachableProxyWithoutAnAddressIsNamedInTheLog) {
  // Enough activity to ask the model: the threshold is read once per process, so the
  // test does not lower it for the cases that run after it.
  for (int i = 0; i < 35; ++i)
    recorder.add(OcrItem{now - 40min + i * 1min, "Code", "main.cpp",
                         "TODO: finish the parser, step " + std::to_string(i), 1 + i}
                     .item());
  // While set, the recorder cuts every read of its rows.
  std::atomic<bool> recorderDown = false;
  recorder.addRule([&](const fakes::LoggedRequest& request) -> std::optional<FakeReply> {
    if (!recorderDown || request.path != "/search") return std::nullopt;
    return FakeReply::cutConnection();
  });
  struct Case {
    const char* name;
    std::optional<std::string> proxy;
    std::optional<std::string> backend;
    bool recorderDown;
    std::string line;
  };
  const std::string failed = "Tidewell engine: refresh failed (network)";
  for (const Case& c : {
           Case{"no proxy address", std::nullopt, std::nullopt, false,
                failed + ": an invite code needs proxy_url in config.json"},
           Case{"a proxy address", "http://127.0.0.1:1", std::nullopt, false, failed},
           Case{"the key chosen", std::nullopt, "key", false, failed},
           // The recorder, not the model, could not be reached: no word of the proxy.
           Case{"the recorder unreachable", std::nullopt, std::nullopt, true, failed},
       }) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard guard(lock);
      config.proxy_url = c.proxy;
      config.backend = c.backend;
      config.anthropic_api_key = "sk-ant-test";
      lines.clear();
    }
    recorderDown = c.recorderDown;
    // The model's calls go to the fake, which cuts its reply.
    LiveEngine::Setup s = setup();
    s.pickBackend = [this](const Config&) {
      return std::make_shared<MessagesAPI>(model.endpoint(), std::map<std::string, std::string>{},
                                           "m", "proxy");
    };
    if (!c.recorderDown) model.enqueue(FakeMessagesAPI::unfinished({"{"}, true));
    engine = std::make_unique<LiveEngine>(main, s);
    refreshed();
    engine.reset();
    EXPECT_TRUE(logged(c.line)) << ::testing::PrintToString(log());
  }
}

// A model reply that one of the reply's bounds ended says which in the refresh's line.
TEST_F(EngineFailures, ARefreshEndedByABoundOfTheReplyNamesItInTheLog) {
  for (int i = 0; i < 35; ++i)
    recorder.add(OcrItem{now - 40min + i * 1min, "Code", "main.cpp",
                         "TODO: finish the parser, step " + std::to_string(i), 1 + i}
                     .item());
  const StreamEvents::ReplyLimits small{
      .replyBytes = 64 * 1024, .lineBytes = 16 * 1024, .streamBytes = 256 * 1024};
  FakeMessagesAPI::Answer pastTheStream = FakeMessagesAPI::stream({"a"});
  pastTheStream.chunks.insert(
      pastTheStream.chunks.begin() + 1, 20,
      "data: {\"type\":\"ping\",\"pad\":\"" + std::string(15000, 'x') + "\"}\n\n");
  const std::string failed = "Tidewell engine: refresh failed (claude): ended by its ";
  const std::vector<std::pair<FakeMessagesAPI::Answer, std::string>> cases = {
      {FakeMessagesAPI::endless({"a"}, std::string(4096, 'x')),
       failed + "line length limit, 16 KB"},
      {pastTheStream, failed + "stream total limit, 256 KB"},
      {FakeMessagesAPI::endless({"a"}, FakeMessagesAPI::delta(std::string(900, 'x'))),
       failed + "reply size limit, 64 KB"},
  };
  for (const auto& [answer, line] : cases) {
    SCOPED_TRACE(line);
    {
      std::lock_guard guard(lock);
      config.anthropic_api_key = "sk-ant-test";
      lines.clear();
    }
    LiveEngine::Setup s = setup();
    s.pickBackend = [this, small](const Config&) {
      return std::make_shared<MessagesAPI>(model.endpoint(), std::map<std::string, std::string>{},
                                           "m", "key", small);
    };
    model.enqueue(answer);
    engine = std::make_unique<LiveEngine>(main, s);
    refreshed();
    engine.reset();
    EXPECT_TRUE(logged(line)) << ::testing::PrintToString(log());
  }
}

// Forty active minutes from 07:00, then nothing through the analysis window.
class EngineQuietHours : public EngineFailures {
 protected:
  EngineQuietHours() {
    setClock(testkit::utc("2026-03-04T12:00:00Z"));
    for (int m = 0; m < 40; ++m)
      recorder.add(OcrItem{testkit::utc("2026-03-04T07:00:10Z") + std::chrono::minutes(m), "Code",
                           "main.cpp", "TODO: finish the parser", 100 + m}
                       .item());
  }
  ScopedEnv tz{"TZ", "UTC"};
  const Date stretchFrom = testkit::utc("2026-03-04T04:40:00Z");
  const Date stretchTo = testkit::utc("2026-03-04T07:40:00Z");
};

TEST_F(EngineQuietHours, ARefreshReadsTheStretchBeforeThem) {
  model.enqueue(FakeMessagesAPI::stream({R"({"items":[],"done":[]})"}));
  start();
  const TodayFile file = refreshed();
  EXPECT_TRUE(logged("Tidewell engine: the last hours are quiet, reading the stretch before them"));
  EXPECT_EQ(file.status, "ok");
  ASSERT_EQ(file.source.window.size(), 2u);
  EXPECT_EQ(Clock::parse(file.source.window[0]), stretchFrom);
  EXPECT_EQ(Clock::parse(file.source.window[1]), stretchTo);
  EXPECT_EQ(model.requests().size(), 1u);
}

TEST_F(EngineQuietHours, AStretchAlreadyReadIsOnlyStamped) {
  TodayFile read = testkit::dayFileAt(now - 2h, {});
  read.source.window = {Clock::isoFmt(stretchFrom), Clock::isoFmt(stretchTo)};
  store.save(read);
  const TodayFile before = *store.load();
  start();
  const TodayFile file = refreshed();
  EXPECT_TRUE(logged("Tidewell engine: the stretch before the quiet hours is already read"));
  EXPECT_EQ(Clock::parse(file.generated_at), now);
  EXPECT_EQ(file.source, before.source);
  EXPECT_EQ(file.items, before.items);
  EXPECT_EQ(file.status, before.status);
  EXPECT_TRUE(model.requests().empty());
}

}  // namespace
}  // namespace tidewell
