/*
 * Serves scripted replies to POST /v1/messages from an HTTP server and keeps a copy of each
 * request for the test to inspect. The static builders turn text deltas or a body into an Answer,
 * whose chunks and flags say what is sent and how the response ends. handle() picks the Answer,
 * from the queue first, and streams it from a provider that httplib calls repeatedly. The queue,
 * the responder and the request log are shared between test and server threads under lock_.
 */
#include "fakes/fake_messages_api.h"

#include <strings.h>
#include <chrono>
#include <memory>
#include <thread>

namespace tidewell::fakes {
namespace {

std::vector<std::string> opening(const std::vector<std::string>& deltas) {
  using E = FakeMessagesAPI;
  std::vector<std::string> out = {
      E::event({{"type", "message_start"},
                {"message",
                 {{"id", "msg_fake"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"content", Json::array()},
                  {"model", "fake-model"},
                  {"stop_reason", nullptr},
                  {"usage", {{"input_tokens", 10}, {"output_tokens", 1}}}}}}),
      E::event({{"type", "content_block_start"},
                {"index", 0},
                {"content_block", {{"type", "text"}, {"text", ""}}}}),
      E::event({{"type", "ping"}})};
  for (const std::string& text : deltas) out.push_back(E::delta(text));
  return out;
}

}  // namespace

// Ignores case, as HTTP header names do, and returns the first match. An absent header and an
// empty one both give "".
std::string FakeMessagesAPI::Request::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

std::string FakeMessagesAPI::event(const Json& data) {
  // The blank line ends a server-sent event. dump() escapes newlines inside strings, so the data
  // stays on one line.
  return "event: " + data.value("type", std::string()) + "\ndata: " + data.dump() + "\n\n";
}

FakeMessagesAPI::Answer FakeMessagesAPI::stream(const std::vector<std::string>& deltas) {
  Answer answer;
  answer.chunks = opening(deltas);
  answer.chunks.push_back(event({{"type", "content_block_stop"}, {"index", 0}}));
  answer.chunks.push_back(event({{"type", "message_delta"},
                                 {"delta", {{"stop_reason", "end_turn"}}},
                                 {"usage", {{"output_tokens", 5}}}}));
  answer.chunks.push_back(event({{"type", "message_stop"}}));
  return answer;
}

FakeMessagesAPI::Answer FakeMessagesAPI::unfinished(const std::vector<std::string>& deltas,
                                                    bool cut) {
  Answer answer;
  answer.chunks = opening(deltas);
  // With cut the connection breaks off mid-body; without it the body ends properly, yet no
  // message_stop was sent.
  answer.cut = cut;
  return answer;
}

FakeMessagesAPI::Answer FakeMessagesAPI::stalled(const std::vector<std::string>& deltas) {
  Answer answer;
  answer.chunks = opening(deltas);
  answer.hang = true;
  return answer;
}

FakeMessagesAPI::Answer FakeMessagesAPI::endless(const std::vector<std::string>& deltas,
                                                 std::string repeat,
                                                 std::chrono::milliseconds every) {
  Answer answer;
  answer.chunks = opening(deltas);
  answer.repeat = std::move(repeat);
  answer.every = every;
  return answer;
}

std::string FakeMessagesAPI::delta(const std::string& text) {
  return event({{"type", "content_block_delta"},
                {"index", 0},
                {"delta", {{"type", "text_delta"}, {"text", text}}}});
}

FakeMessagesAPI::Answer FakeMessagesAPI::error(int status, std::string body,
                                               std::string contentType) {
  Answer answer;
  answer.status = status;
  answer.contentType = std::move(contentType);
  answer.chunks = {std::move(body)};
  return answer;
}

std::string FakeMessagesAPI::errorBody(const std::string& type, const std::string& message) {
  return Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

FakeMessagesAPI::Answer FakeMessagesAPI::json(std::string body) {
  return error(200, std::move(body), "application/json");
}

FakeMessagesAPI::FakeMessagesAPI() {
  // The route is in place before the server starts, so no request can arrive ahead of it.
  server_.server().Post("/v1/messages", [this](const httplib::Request& req,
                                               httplib::Response& res) { handle(req, res); });
  server_.start();
}

void FakeMessagesAPI::enqueue(Answer answer) {
  std::lock_guard guard(lock_);
  answers_.push_back(std::move(answer));
}

void FakeMessagesAPI::respond(std::function<std::optional<Answer>(const Request&)> responder) {
  std::lock_guard guard(lock_);
  responder_ = std::move(responder);
}

std::vector<FakeMessagesAPI::Request> FakeMessagesAPI::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

void FakeMessagesAPI::forgetRequests() {
  std::lock_guard guard(lock_);
  requests_.clear();
}

void FakeMessagesAPI::handle(const httplib::Request& req, httplib::Response& res) {
  // Stands when the queue is empty and there is no responder, or the responder returns nothing.
  Answer answer = error(500, "fake Messages API: no answer scripted", "text/plain");
  Request request{{req.headers.begin(), req.headers.end()}, req.body};
  std::function<std::optional<Answer>(const Request&)> responder;
  {
    std::lock_guard guard(lock_);
    requests_.push_back(request);
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    } else {
      responder = responder_;
    }
  }
  // Runs after the lock is released, so a responder may itself call requests() or enqueue().
  if (responder) {
    if (std::optional<Answer> found = responder(request)) answer = std::move(*found);
  }
  res.status = answer.status;
  // The provider runs after handle() returns, so it shares ownership of the answer instead of
  // pointing at a local.
  auto shared = std::make_shared<Answer>(std::move(answer));
  res.set_chunked_content_provider(
      shared->contentType, [shared, next = size_t{0}](size_t, httplib::DataSink& sink) mutable {
        while (next < shared->chunks.size()) {
          const std::string& chunk = shared->chunks[next++];
          // One chunk goes out per call. Empty ones are passed over, so error() with an empty body
          // goes straight on to the ending.
          if (!chunk.empty()) return sink.write(chunk.data(), chunk.size());
        }
        // repeat takes precedence over cut and hang, and this branch never calls done(), so the
        // body has no end of its own.
        if (!shared->repeat.empty()) {
          std::this_thread::sleep_for(shared->every);
          return sink.write(shared->repeat.data(), shared->repeat.size());
        }
        // Returning false makes httplib drop the response without its closing chunk.
        if (shared->cut) return false;
        if (shared->hang) {
          // Returning true without done() makes httplib call again; the pause keeps that from
          // being a busy loop.
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return true;
        }
        sink.done();
        return true;
      });
}

}  // namespace tidewell::fakes
