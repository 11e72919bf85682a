// FakeRecorder: a stand-in for the recorder's local HTTP API (screenpipe) on a
// loopback port of its own. It serves /health, /search, /activity-summary,
// /meetings and /frames/<id> in the recorder's wire format, from captured items a
// test adds, and logs every request it gets. Tests script failures per request:
// queued one-time replies per path, or rules that see every request.
//
// Items may also arrive late, served only once a clock the test gives reaches their
// delivery time.
//
// /search items are {"type": ..., "content": {...}} with every content field of
// their type present (null when it has no value), newest first, with a
// "pagination" object {limit, offset, total}. Supported query keys: content_type
// ("all", "ocr", "audio", "input", "ui"), start_time, end_time (inclusive), limit
// (default 20), offset, max_content_length (longer texts are cut in the middle),
// q (case-insensitive in the text), app_name (exact), window_name and browser_url
// (case-insensitive parts).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_io.h"
#include "day/clock.h"
#include "day/config.h"
#include "testkit/loopback_server.h"

namespace tidewell::fakes {

// Screen text recognised in one frame (type "OCR").
struct OcrItem {
  Date at;
  std::string app;
  std::string window;
  std::string text;
  std::optional<int64_t> frameID;
  std::optional<std::string> url;
  std::string textSource = "ocr";
  Json item() const;
};

// One audio transcription (type "Audio").
struct AudioItem {
  Date at;
  std::string transcription;
  std::string deviceType = "Input";  // "Input" (microphone) or "Output"
  std::optional<std::string> speaker;
  std::string deviceName = "MacBook Pro Microphone";
  Json item() const;
};

// One user input event (type "Input").
struct InputItem {
  Date at;
  std::string eventType;  // "window_focus", "app_switch", "text", "click", ...
  std::string app;
  std::string window;
  std::optional<std::string> text;
  Json item() const;
};

// One accessibility text capture (type "UI").
struct UiItem {
  Date at;
  std::string app;
  std::string window;
  std::string text;
  Json item() const;
};

// One call as /meetings lists it.
struct MeetingItem {
  int64_t id = 0;
  Date start;
  std::optional<Date> end;
  std::string app = "zoom.us";
  std::optional<std::string> title;
  Json item() const;
};

// One scripted answer.
struct FakeReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  // When valid, waited for before answering: a reply held until the test lets it go.
  std::shared_future<void> hold;
  // Sends the status line and headers, then closes the connection mid-body.
  bool cut = false;
  // When set, follows the body again and again, `every` apart, until the client
  // hangs up: an answer that never ends.
  std::string repeat;
  std::chrono::milliseconds every{0};

  static FakeReply json(const Json& body, int status = 200);
  // 503 (or 429) with {"error": ..., "retry_after_ms": ms} when ms is given.
  static FakeReply busy(std::optional<Json> retryAfterMs = std::nullopt, int status = 503);
  // The recorder's 500 for a page whose texts exceed its payload budget.
  static FakeReply payloadBudget();
  static FakeReply error(int status, const std::string& message);
  static FakeReply cutConnection();
  // A 200 that starts with `start` and then sends `repeat` for ever, `every` apart.
  static FakeReply endless(std::string start, std::string repeat,
                           std::chrono::milliseconds every = {});
  FakeReply heldUntil(std::shared_future<void> released) const;
};

// One request as the fake received it.
struct LoggedRequest {
  std::string path;
  std::string target;                          // path and query exactly as sent
  std::map<std::string, std::string> query;    // decoded, sorted by key
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string header(const std::string& lowerName) const;
};

// Answers a request, or passes (nothing) to the fake's own handling. Rules run on
// the server's threads under the fake's lock, so they must not call the fake.
using FakeRule = std::function<std::optional<FakeReply>(const LoggedRequest&)>;

class FakeRecorder {
 public:
  // Starts serving at once.
  FakeRecorder();
  ~FakeRecorder();
  FakeRecorder(const FakeRecorder&) = delete;
  FakeRecorder& operator=(const FakeRecorder&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base() const { return server_.base(); }
  // A configuration that points the client here, with this token when given.
  Config config(const std::optional<std::string>& token = "test-token") const;

  // Captured items served by /search (any JSON object; see the item builders).
  void add(const Json& item);
  void addItems(const std::vector<Json>& items);
  // An item the recorder holds only from `delivered` on, by the clock below (its text
  // recognised late, after its capture time): served like the others from then on.
  void addLate(const Json& item, Date delivered);
  // The clock late items are delivered by; until it is set they stay undelivered.
  void setClock(std::function<Date()> now);

  // Requests other than /health then need "Authorization: Bearer <token>" (else 401).
  void requireToken(const std::string& token);
  // Texts of one /search page (after max_content_length) above this many bytes
  // make the page a payload-budget refusal.
  void setPayloadBudget(std::optional<size_t> bytes);
  // The /health object; by default a healthy recorder whose last frame is the
  // newest item's time.
  void setHealth(const Json& reply);
  // The /activity-summary object; by default built from the items of the period
  // (apps and windows with their minutes, total_active_minutes).
  void setActivitySummary(const Json& reply);
  // The calls /meetings lists (limit and offset apply).
  void setMeetings(const std::vector<MeetingItem>& meetings);
  // The picture /frames/<id> answers with; other ids get 404.
  void setFrame(int64_t id, const std::string& bytes);

  // Answers the next request to `path` with `reply` (queued replies go in order).
  void queue(const std::string& path, const FakeReply& reply);
  // Consulted for every request after the queue; the first rule that answers wins.
  void addRule(FakeRule rule);

  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests(const std::string& path) const;
  // Empties the log of requests (long runs keep it from growing).
  void forgetRequests();

  // A valid JPEG of the given size, for setFrame.
  static std::string jpeg(int width = 64, int height = 48);

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  FakeReply answer(const LoggedRequest& request);
  FakeReply search(const LoggedRequest& request);
  FakeReply activitySummary(const LoggedRequest& request);
  FakeReply meetings(const LoggedRequest& request);
  FakeReply frame(const LoggedRequest& request);
  FakeReply health();
  // Moves the late items whose time has come to the others.
  void deliverDue();

  mutable std::mutex mutex_;
  std::vector<Json> items_;
  std::vector<std::pair<Date, Json>> late_;
  std::function<Date()> clock_;
  std::optional<std::string> token_;
  std::optional<size_t> payloadBudget_;
  std::optional<Json> health_;
  std::optional<Json> summary_;
  Json meetings_ = Json::array();
  std::map<int64_t, std::string> frames_;
  std::map<std::string, std::vector<FakeReply>> queued_;
  std::vector<FakeRule> rules_;
  std::vector<LoggedRequest> log_;
  testkit::LoopbackServer server_;
};

}  // namespace tidewell::fakes
