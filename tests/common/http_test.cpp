/*
 * Drives Http::perform against loopback servers and checks what reaches the server, what comes
 * back and which exception ends a transfer. Each test registers its handlers, calls start(), then
 * builds its URL from base(). Handlers run while perform blocks the test thread, so what they
 * capture is read once perform has returned. Where a handler must stay silent, a promise holds it
 * until the client has given up, which keeps the order of events independent of timing.
 */
#include "common/http.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/cancelled.h"
#include "common/transport_error.h"
#include "testkit/loopback_server.h"

namespace tidewell {
namespace {

TEST(Http, SendsMethodHeadersBodyAndReadsTheAnswer) {
  testkit::LoopbackServer fake;
  std::string seenAuth, seenBody, seenQuery;
  fake.server().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seenAuth = req.get_header_value("Authorization");
    seenBody = req.body;
    seenQuery = req.get_param_value("q");
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content("{\"ok\":true}", "application/json");
  });
  fake.start();
  HttpRequest req;
  req.method = "POST";
  // The value holds a space, separators and a non-ASCII letter. Unescaped, its & would end the
  // parameter early and the server would read q as "a b".
  req.url = fake.base() + "/echo?" + Http::query({{"q", "a b&c=d/é"}});
  req.headers = {{"Authorization", "Bearer t"}};
  req.body = "payload";
  HttpResponse res = Http::perform(req);
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, "{\"ok\":true}");
  // Sent as X-Reply and looked up in lower case: callers need not know how the server spelled a
  // header name.
  EXPECT_EQ(res.headers["x-reply"], "yes");
  EXPECT_EQ(seenAuth, "Bearer t");
  EXPECT_EQ(seenBody, "payload");
  EXPECT_EQ(seenQuery, "a b&c=d/é");
}

TEST(Http, StreamsChunksWithTheStatus) {
  testkit::LoopbackServer fake;
  fake.server().Get("/stream", [](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
      sink.write("one\n", 4);
      sink.write("two\n", 4);
      sink.done();
      return true;
    });
  });
  fake.start();
  std::string seen;
  long status = 0;
  HttpRequest req;
  req.url = fake.base() + "/stream";
  // Chunk boundaries are not fixed, so the pieces are appended and just their sum is checked. The
  // status comes with the chunk, before perform has returned a response.
  req.onData = [&](long s, std::string_view chunk) {
    status = s;
    seen += chunk;
  };
  HttpResponse res = Http::perform(req);
  EXPECT_EQ(seen, "one\ntwo\n");
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(res.body.empty());
}

TEST(Http, RefusesHeaderValuesWithControlCharacters) {
  // A CR LF pair would start a second header line; a lone LF and the byte 0x01 must be refused as
  // well.
  for (const char* bad : {"a\r\nX-Evil: 1", "a\nb", "a\x01"}) {
    HttpRequest req;
    req.url = "http://127.0.0.1:9/";
    req.headers = {{"Authorization", bad}};
    EXPECT_THROW(Http::perform(req), std::invalid_argument);
  }
}

TEST(Http, FailuresWithoutAnAnswerAreTransportErrors) {
  testkit::LoopbackServer closed;
  closed.start();
  // Taken while the server runs, so that it names a real port; after stop() a connection there
  // should fail.
  std::string url = closed.base() + "/";
  closed.stop();
  HttpRequest req;
  req.url = url;
  EXPECT_THROW(Http::perform(req), TransportError);

  // A server that says nothing until the client has given up.
  std::promise<void> givenUp;
  testkit::LoopbackServer slow;
  // The handler has to be copyable, which a std::future is not, hence share().
  slow.server().Get("/slow", [held = givenUp.get_future().share()](const httplib::Request&,
                                                                   httplib::Response& res) {
    held.wait();
    res.set_content("late", "text/plain");
  });
  slow.start();
  HttpRequest idle;
  idle.url = slow.base() + "/slow";
  idle.idleTimeout = 1;
  try {
    Http::perform(idle);
    ADD_FAILURE() << "answered";
  } catch (const TransportError& e) {
    EXPECT_TRUE(e.timedOut());
    EXPECT_EQ(e.limit(), "idle limit, 1 s without a byte");
  }
  // Lets the handler finish. It would otherwise still be waiting when slow is destroyed, since
  // slow goes before givenUp.
  givenUp.set_value();
}

// An answer that is too large, never ends, or drips for ever ends at the request's
// bounds; a body read through onData is its reader's to bound.
TEST(Http, AnAnswerEndsAtItsSizeOrTotalTime) {
  testkit::LoopbackServer hostile;
  const std::string piece(16 * 1024, 'x');
  hostile.server().Get("/large", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1 << 20, 'x'), "application/json");
  });
  // The provider does not call done(), so the answer has no end of its own and goes on until a
  // write fails.
  hostile.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
      return sink.write(piece.data(), piece.size());
    });
  });
  // One byte each 100 ms makes about ten in the 1 s allowed, far below 64 KB, so the total time
  // has to end this one.
  hostile.server().Get("/drip", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return sink.write("x", 1);
    });
  });
  hostile.start();
  struct Case {
    const char* path;
    size_t maxBodyBytes;
    double totalTimeout;
    std::string what;
  };
  const Case cases[] = {
      {"/large", 64 * 1024, 0, "sent more than 64 KB"},
      {"/endless", 1000, 0, "sent more than 1000 bytes"},
      {"/drip", 64 * 1024, 1, "did not finish within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest req;
    req.url = hostile.base() + c.path;
    req.maxBodyBytes = c.maxBodyBytes;
    req.totalTimeout = c.totalTimeout;
    try {
      Http::perform(req);
      ADD_FAILURE() << "read whole";
    } catch (const LimitReached& e) {
      EXPECT_EQ(e.what(), c.what);
      // The case's own totalTimeout tells which bound was hit: the two size cases leave it at 0
      // and must not report a timeout.
      EXPECT_EQ(e.timedOut(), c.totalTimeout > 0);
    }
  }

  HttpRequest streamed;
  streamed.url = hostile.base() + "/large";
  // All 1,048,576 bytes of /large must arrive despite this bound of 1000.
  streamed.maxBodyBytes = 1000;
  size_t read = 0;
  streamed.onData = [&](long, std::string_view chunk) { read += chunk.size(); };
  Http::perform(streamed);
  EXPECT_EQ(read, size_t{1} << 20);
}

TEST(Http, AStopRequestCancelsTheTransfer) {
  // The stop comes while the server holds the request, which it answers only after.
  std::promise<void> arrived;
  std::promise<void> cancelled;
  testkit::LoopbackServer slow;
  // arrived is captured by reference because a promise cannot be copied. It can be set once, so
  // this handler serves a single request.
  slow.server().Get("/slow", [&arrived, held = cancelled.get_future().share()](
                                 const httplib::Request&, httplib::Response& res) {
    arrived.set_value();
    held.wait();
    res.set_content("late", "text/plain");
  });
  slow.start();
  std::stop_source source;
  // Needs its own thread, as perform blocks this one until the stop takes effect.
  std::thread stopper([&] {
    arrived.get_future().wait();
    source.request_stop();
  });
  HttpRequest req;
  req.url = slow.base() + "/slow";
  EXPECT_THROW(Http::perform(req, source.get_token()), Cancelled);
  stopper.join();
  // Set after perform has thrown, so "late" cannot overtake the stop; it also frees the handler
  // before slow is destroyed.
  cancelled.set_value();
}

}  // namespace
}  // namespace tidewell
