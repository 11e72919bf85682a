// FakeMessagesAPI: a stand-in for the Messages API (and the hosted proxy) on
// loopback. It answers POST /v1/messages with scripted answers, one per request in
// the order queued, streaming server-sent events as the real service does, and logs
// every request's headers and body. A responder, when set, answers the requests that
// find the queue empty, so a long run can answer by what each request asks.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json_io.h"
#include "testkit/loopback_server.h"

namespace tidewell::fakes {

class FakeMessagesAPI {
 public:
  struct Answer {
    int status = 200;
    std::string contentType = "text/event-stream";
    // The body, written in these pieces as they come.
    std::vector<std::string> chunks;
    // Drops the connection after the pieces, before the body's proper end.
    bool cut = false;
    // Keeps the connection open after the pieces, sending nothing more, until the
    // fake is destroyed.
    bool hang = false;
    // When set, follows the pieces again and again, `every` apart, until the client
    // hangs up: a reply that never ends.
    std::string repeat;
    std::chrono::milliseconds every{0};
  };

  struct Request {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of a header (name compared without case); empty when absent.
    std::string header(const std::string& name) const;
    Json json() const { return Json::parse(body); }
  };

  // One server-sent event: "event: <type>\ndata: <data>\n\n".
  static std::string event(const Json& data);
  // A whole streamed reply whose text arrives in these deltas: message_start,
  // content_block_start, ping, one content_block_delta per delta, content_block_stop,
  // message_delta, message_stop. Each event is its own chunk.
  static Answer stream(const std::vector<std::string>& deltas);
  // The same reply without its closing events: with `cut` the connection drops,
  // without it the body ends cleanly but without message_stop.
  static Answer unfinished(const std::vector<std::string>& deltas, bool cut);
  // The start of a reply that then stalls: message_start ... the deltas, then nothing.
  static Answer stalled(const std::vector<std::string>& deltas);
  // The start of a reply (message_start ... the deltas) followed by `repeat` for ever,
  // `every` apart: an event again and again, or bytes without a line break.
  static Answer endless(const std::vector<std::string>& deltas, std::string repeat,
                        std::chrono::milliseconds every = {});
  // One content_block_delta event adding `text`.
  static std::string delta(const std::string& text);
  // A refusal with this status and body.
  static Answer error(int status, std::string body, std::string contentType = "application/json");
  // The service's error body: {"type":"error","error":{"type":<type>,"message":<message>}}.
  static std::string errorBody(const std::string& type, const std::string& message);
  // A 200 reply that is one JSON document (not streamed).
  static Answer json(std::string body);

  FakeMessagesAPI();

  void enqueue(Answer answer);
  // Answers each request the queue leaves unanswered (nothing: the fake's 500).
  // Runs on the server's threads, not under the fake's lock.
  void respond(std::function<std::optional<Answer>(const Request&)> responder);
  // "http://127.0.0.1:<port>"; the endpoint is base() + "/v1/messages".
  std::string base() const { return server_.base(); }
  std::string endpoint() const { return base() + "/v1/messages"; }
  std::vector<Request> requests() const;
  // Empties the log of requests (long runs keep it from growing).
  void forgetRequests();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex lock_;
  std::deque<Answer> answers_;
  std::function<std::optional<Answer>(const Request&)> responder_;
  std::vector<Request> requests_;
  testkit::LoopbackServer server_;
};

}  // namespace tidewell::fakes
