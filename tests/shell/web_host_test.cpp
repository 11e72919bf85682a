#include "shell/web_host.h"

#include <gtest/gtest.h>

#include "fake_view.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testing::FakeHost;

struct RecordingDelegate : BridgeDelegate {
  void bridge(WebHost& host, const Json& message) override {
    messages.push_back(host.name() + " " + message.dump());
  }
  std::string currentPayload() override { return payload; }
  std::vector<std::string> messages;
  std::string payload = R"({"items":[]})";
};

TEST(WebHost, CallsWaitForThePageAndOnlyTheNewestPushRuns) {
  FakeHost f("cmd");
  RecordingDelegate delegate;
  f.host.delegate = &delegate;
  f.host.setData(R"({"n":1})");
  f.host.call("show", {R"({"mode":"compact"})", "not json"});
  f.host.setData(R"({"n":2})");
  EXPECT_TRUE(f.view->ran.empty());
  EXPECT_EQ(f.host.queued(), 2u);
  f.host.navigationFinished();
  EXPECT_EQ(f.view->calls(),
            (std::vector<std::string>{"setData {\"items\":[]}", R"(show [{"mode":"compact"},null])",
                                      R"(setData {"n":2})"}));
  f.host.call("hidden", {});
  EXPECT_EQ(f.view->calls().back(), "hidden []");
}

// The payload of a day is megabytes: a push that waited for the page with the payload
// of the moment it loads is not given twice. A new document takes it before the calls
// that waited, also while pushes are held: it has no day to draw them with.
TEST(WebHost, APushThatWaitedWithTheCurrentPayloadIsGivenOnceBeforeTheCalls) {
  for (bool held : {false, true}) {
    FakeHost f("drag");
    RecordingDelegate delegate;
    delegate.payload = R"({"n":2})";
    f.host.delegate = &delegate;
    f.host.holdData(held);
    f.host.setData(R"({"n":2})");
    f.host.call("show", {});
    f.host.navigationFinished();
    EXPECT_EQ(f.view->calls(), (std::vector<std::string>{R"(setData {"n":2})", "show []"})) << held;
  }
}

// One payload at a time is on its way to the page (WebKit copies each several times
// over): what comes meanwhile waits behind it, and a newer push replaces one that waits.
TEST(WebHost, OnePayloadAtATimeIsOnItsWayToThePage) {
  FakeHost f("cmd");
  f.view->holdPushes = true;
  f.host.navigationFinished();
  f.host.setData(R"({"n":1})");
  f.host.setData(R"({"n":2})");
  f.host.call("show", {});
  f.host.setData(R"({"n":3})");
  EXPECT_EQ(f.view->calls(), (std::vector<std::string>{R"(setData {"n":1})"}));
  ASSERT_EQ(f.view->held.size(), 1u);
  f.view->held[0](std::nullopt);
  EXPECT_EQ(f.view->calls(),
            (std::vector<std::string>{R"(setData {"n":1})", "show []", R"(setData {"n":3})"}));
  ASSERT_EQ(f.view->held.size(), 2u);
  EXPECT_EQ(testing::logged([&] { f.view->held[1](std::string("failed")); }),
            std::vector<std::string>{"Tidewell[cmd] JS error: failed"});
  f.host.call("hidden", {});
  EXPECT_EQ(f.view->calls().back(), "hidden []");
  // A push to the page before it loaded again is no longer waited for.
  f.host.setData(R"({"n":4})");
  f.host.navigationStarted();
  f.host.call("late", {});
  f.host.navigationFinished();
  EXPECT_EQ(f.view->calls().back(), "late []");
}

// WebKit copies and converts what it is handed on the main thread, which draws the
// panels: a large payload reaches the page in pieces, each once the one before has run,
// each whole UTF-8 text, and what waits behind the push runs after its last piece.
TEST(WebHost, ALargePayloadReachesThePageInPiecesOneAfterAnother) {
  FakeHost f("drag");
  f.view->holdPushes = true;
  f.host.navigationFinished();
  // Two-byte and four-byte characters across the pieces' bounds.
  std::string payload = "\"";
  while (payload.size() < 2 * WebHost::kPushPieceBytes + 100)
    payload += "a\xc3\xa9\xf0\x9f\x8c\x8a";
  payload += "\"";
  f.host.setData(payload);
  f.host.call("show", {});
  std::string joined;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(f.view->ran.size(), i + 1) << "one piece at a time";
    const PageScript& piece = f.view->ran.back();
    const std::string& text = piece.args.at("payload");
    EXPECT_LE(text.size(), WebHost::kPushPieceBytes);
    if (i < 2) {
      EXPECT_GT(text.size(), WebHost::kPushPieceBytes - 4) << i;
    }
    EXPECT_EQ(piece.args.at("first"), i == 0 ? "1" : "") << i;
    EXPECT_EQ(piece.args.at("more"), i < 2 ? "1" : "") << i;
    EXPECT_NE(uint8_t(text.at(0)) & 0xC0, 0x80) << i << ": begins within a character";
    joined += text;
    f.view->held.at(i)(std::nullopt);
    if (i < 2) {
      EXPECT_EQ(f.view->calls().back().rfind("setData", 0), 0u) << "the call waits";
    }
  }
  EXPECT_EQ(joined, payload);
  EXPECT_EQ(f.view->calls().back(), "show []");
}

TEST(WebHost, ArgumentsStayDataForThePageToParse) {
  FakeHost f("drag");
  f.host.navigationFinished();
  f.host.call("askResult",
              {R"({"a":"</script><script>alert(1)</script>"})", WebHost::json("r\"1/")});
  const PageScript& s = f.view->ran.back();
  EXPECT_EQ(s.args.at("name"), "askResult");
  EXPECT_EQ(Json::parse(s.args.at("args")),
            Json::array({{{"a", "</script><script>alert(1)</script>"}}, "r\"1/"}));
  EXPECT_EQ(s.body.find("alert"), std::string::npos);
  EXPECT_EQ(WebHost::json(Json("a\"b/c")), R"("a\"b/c")");
  EXPECT_EQ(WebHost::json(Json(std::string("\xff"))), "null");
  EXPECT_EQ(WebHost::checkedJson("[1,2]\n"), "[1,2]\n");
  EXPECT_EQ(WebHost::checkedJson("[1,2] 3"), "null");
  EXPECT_EQ(WebHost::checkedJson(std::string(200, '[') + std::string(200, ']')), "null");
  std::string many = "[0";
  for (size_t i = 0; i < WebHost::kJsonBounds.values; ++i) many += ",0";
  EXPECT_EQ(WebHost::checkedJson(many + "]"), "null");
}

TEST(WebHost, LogMessagesAreAnsweredByTheHostAndOthersGoToTheDelegate) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string many = "[0";  // 2 MB that would take some 20 MB once read
  for (size_t i = 0; i < WebHost::kJsonBounds.values; ++i) many += ",0";
  many += "]";
  FakeHost cmd("cmd");
  FakeHost drag("drag");
  RecordingDelegate delegate;
  cmd.host.delegate = drag.host.delegate = &delegate;
  std::string accent;  // 500 characters of two code points each
  for (int i = 0; i < 500; ++i) accent += "e\u0301";
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += "e\u0301";
  struct Case {
    WebHost& host;
    std::string message;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {cmd.host, R"({"type":"log"})", {"Tidewell[cmd] log: "}},
      {cmd.host,
       R"({"type":"log","level":"warn","msg":")" + accent + R"("})",
       {"Tidewell[cmd] warn: " + cut}},
      {drag.host,
       R"({"type":"log","level":"error","msg":")" + accent + R"("})",
       {"Tidewell[drag] error: " + cut}},
      {drag.host, R"({"type":"log","level":3,"msg":["x"]})", {"Tidewell[drag] log: "}},
      {cmd.host, R"({"type":7})", {}},
      {cmd.host, R"(["type"])", {}},
      {cmd.host, R"({"type":"ready","id":"x"})", {}},
      {cmd.host, R"({"type":"ready")", {"Tidewell[cmd] message dropped: not JSON"}},
      {drag.host,
       R"({"type":"ready","id":)" + deep + "}",
       {"Tidewell[drag] message dropped: nested deeper than 128 levels"}},
      {drag.host,
       R"({"type":"ready","id":)" + many + "}",
       {"Tidewell[drag] message dropped: too large (more than 1048576 values)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::logged([&] { c.host.receivedText(c.message); }), c.lines)
        << c.message.substr(0, 80);
  }
  EXPECT_EQ(delegate.messages, (std::vector<std::string>{R"(cmd {"id":"x","type":"ready"})"}));
}

TEST(WebHost, MissingPageShowsTheNoticeAndAnExistingOneLoadsWithItsQuery) {
  testkit::TempDir web;
  FakeHost missing("drag", web.path());
  missing.host.load();
  ASSERT_EQ(missing.view->loads.size(), 1u);
  EXPECT_NE(missing.view->loads[0].find("Tidewell: web/drag/index.html is missing"),
            std::string::npos);
  testkit::writeFile(web / "my pages/cmd/index.html", "<html></html>");
  FakeHost present("cmd", web / "my pages");
  present.host.load();
  EXPECT_EQ(present.view->loads[0],
            "file://" + (web / "my%20pages/cmd/index.html").string() + "?native=1");
}

TEST(WebHost, NavigationLetsInOnlyItsOwnPage) {
  testkit::TempDir web;
  FakeHost f("drag", web / "my pages");
  std::string page = "file://" + (web / "my%20pages/drag/index.html").string();
  struct Case {
    std::string uri;
    Navigation expected;
  };
  const Case cases[] = {
      {page, Navigation::allow},
      {page + "?native=1&x=2#top", Navigation::allow},
      {"about:blank", Navigation::allow},
      {"https://example.com/a", Navigation::openOutside},
      {"http://example.com", Navigation::openOutside},
      {"mailto:a@example.com", Navigation::openOutside},
      {"HTTPS://example.com", Navigation::ignore},
      {"file:///etc/hostname", Navigation::ignore},
      {"file://" + (web / "my%20pages/cmd/index.html").string(), Navigation::ignore},
      {"file://" + (web / "my%20pages/drag/../drag/index.html").string(), Navigation::ignore},
      {"tidewell://frames/1.jpg", Navigation::ignore},
      {"javascript:alert(1)", Navigation::ignore},
      {"data:text/html,hi", Navigation::ignore},
      {"", Navigation::ignore},
  };
  for (const Case& c : cases) EXPECT_EQ(f.host.decide(c.uri), c.expected) << c.uri;
}

}  // namespace
}  // namespace tidewell
