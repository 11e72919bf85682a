/*
 * Turns captured items into the recorder's JSON and answers HTTP requests from them. The item
 * builders produce wire-format JSON, and the helpers above them read that JSON back for filtering,
 * sorting and summaries. Each GET passes through handle, which logs it, delivers late items that
 * are due and picks a reply, all under one mutex, then writes the reply after letting the mutex
 * go. A reply is looked for first in the path's queue, then in the rules, then behind the token
 * check in the endpoint methods. Those methods and deliverDue take no lock and rely on handle
 * holding it.
 */
#include "fakes/fake_recorder.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <tuple>

#include "common/jpeg.h"
#include "common/text.h"

namespace tidewell::fakes {
namespace {

// Shared by the audio, input and UI builders, so ids differ across these types. Building the same
// struct twice gives two ids; keep the built Json when a test needs the same item again.
std::atomic<int64_t> nextID{1};

// The recorder writes times with microseconds.
std::string stamp(Date d) {
  std::string iso = Clock::isoFrac(d);
  // The zeros go in before the last character, so a time ending in .123Z ends in .123000Z. The
  // string must not be empty, or size() - 1 would wrap.
  return iso.insert(iso.size() - 1, "000");
}

// An empty plain string becomes null. The optional overload below differs: an optional that holds
// an empty string stays an empty string, and only a missing value becomes null.
Json orNull(const std::string& s) { return s.empty() ? Json() : Json(s); }
template <class T>
Json orNull(const std::optional<T>& v) {
  return v ? Json(*v) : Json();
}

std::string lowered(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of non-ASCII text can be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An empty needle is found in any text, so a filter given without a value drops nothing.
bool containsFolded(const std::string& haystack, const std::string& needle) {
  return lowered(haystack).find(lowered(needle)) != std::string::npos;
}

// A missing key, a null and a non-string all read as empty, so filters need not tell them apart.
std::string stringAt(const Json& content, const char* key) {
  auto it = content.find(key);
  return it != content.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json& contentOf(const Json& item) {
  // Static because a reference to it is returned and must outlive the call.
  static const Json empty = Json::object();
  auto it = item.find("content");
  return it != item.end() && it->is_object() ? *it : empty;
}

std::string typeOf(const Json& item) {
  auto it = item.find("type");
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gives nothing when the timestamp cannot be read, and callers treat that differently:
// Period::holds lets the item through, search sorts it last, health and activitySummary skip it.
std::optional<Date> timeOf(const Json& item) {
  return Clock::parse(stringAt(contentOf(item), "timestamp"));
}

// The content key that holds an item's captured text.
const char* textKey(const std::string& type) {
  if (type == "Audio") return "transcription";
  if (type == "Input") return "text_content";
  return "text";
}

// An unknown content_type matches no item, so the client gets an empty page and not an error.
bool typeMatches(const std::string& contentType, const std::string& type) {
  if (contentType.empty() || contentType == "all") return true;
  if (contentType == "ocr") return type == "OCR";
  if (contentType == "audio") return type == "Audio";
  if (contentType == "input") return type == "Input";
  if (contentType == "ui" || contentType == "accessibility") return type == "UI";
  return false;
}

// Keeps the first and last code points of a text longer than `max`.
std::string cutMiddle(const std::string& text, size_t max) {
  // Byte offsets where code points begin; UTF-8 continuation bytes, whose top two bits are 10, are
  // skipped. Cutting only at these offsets keeps the text valid UTF-8, which writing it out as
  // JSON requires.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.size() <= max) return text;
  // With max 5, "abcdefgh" gives head 2 and tail 3, so "ab...fgh": the dots come on top of max.
  // max must be at least 1, since a tail of 0 would index past the end of starts; search passes
  // only positive lengths.
  const size_t head = max / 2, tail = max - head;
  return text.substr(0, starts[head]) + "..." + text.substr(starts[starts.size() - tail]);
}

std::optional<int64_t> intParam(const LoggedRequest& r, const char* key) {
  auto it = r.query.find(key);
  if (it == r.query.end()) return std::nullopt;
  try {
    // stoll stops at the first non-digit, so "20abc" reads as 20. Text without a leading number,
    // or a number out of range, throws and counts as an absent parameter, which lets the caller's
    // default apply.
    return std::stoll(it->second);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Date> timeParam(const LoggedRequest& r, const char* key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? std::nullopt : Clock::parse(it->second);
}

// The period a request asks for, read once for all the items it is held against.
struct Period {
  explicit Period(const LoggedRequest& r)
      : start(timeParam(r, "start_time")), end(timeParam(r, "end_time")) {}
  // Both ends are inclusive and a missing end is open. An item at exactly 11:00 is in 10:00-11:00
  // and also in 11:00-12:00, so a client reading period after period sees it twice.
  bool holds(const Json& item) const {
    std::optional<Date> at = timeOf(item);
    if (!at) return true;  // the recorder's clock is not the fake's business
    return (!start || *at >= *start) && (!end || *at <= *end);
  }
  std::optional<Date> start, end;
};

// All the filters present must hold together; the first that fails rejects the item.
bool matchesFilters(const Json& item, const LoggedRequest& r, const Period& period) {
  const Json& c = contentOf(item);
  const std::string type = typeOf(item);
  auto has = [&](const char* key) { return r.query.count(key) > 0; };
  // at() throws for an absent key, so each use comes after has() for the same key.
  auto param = [&](const char* key) { return r.query.at(key); };
  if (!typeMatches(has("content_type") ? param("content_type") : "all", type)) return false;
  if (has("q") && !containsFolded(stringAt(c, textKey(type)), param("q"))) return false;
  // Audio items carry no app_name, window or browser_url, which read as empty, so a non-empty
  // value for one of these filters leaves them out.
  if (has("app_name") && stringAt(c, "app_name") != param("app_name")) return false;
  const char* windowKey = type == "Input" ? "window_title" : "window_name";
  if (has("window_name") && !containsFolded(stringAt(c, windowKey), param("window_name")))
    return false;
  if (has("browser_url") && !containsFolded(stringAt(c, "browser_url"), param("browser_url")))
    return false;
  return period.holds(item);
}

// Minutes (since the epoch) in which an item was captured.
int64_t minuteOf(Date d) {
  // Truncates: 10:00:01 and 10:00:59 fall in the same minute, 10:01:00 in the next.
  return std::chrono::duration_cast<std::chrono::minutes>(d.time_since_epoch()).count();
}

void write(httplib::Response& res, const FakeReply& reply) {
  // Waiting on a future without shared state is undefined, hence the valid() check. The wait has
  // no time limit, so the test has to release the reply. It also runs outside the fake's lock, so
  // other requests can be answered meanwhile.
  if (reply.hold.valid()) reply.hold.wait();
  res.status = reply.status;
  if (!reply.repeat.empty()) {
    // The provider runs after this function has returned, so it captures the reply by value. It
    // never marks the body as done; the stream ends when a write fails because the client has
    // gone. A reply with `repeat` set ignores `cut`.
    res.set_chunked_content_provider(
        reply.contentType.c_str(), [reply](size_t offset, httplib::DataSink& sink) {
          // The first piece goes out without a pause: the body, or `repeat` at once when the body
          // is empty.
          if (offset > 0 && reply.every.count() > 0) std::this_thread::sleep_for(reply.every);
          const std::string& piece = offset == 0 && !reply.body.empty() ? reply.body : reply.repeat;
          return sink.write(piece.data(), piece.size());
        });
    return;
  }
  if (!reply.cut) {
    res.set_content(reply.body, reply.contentType.c_str());
    return;
  }
  // Promise more than is sent: the client sees the connection end mid-body.
  const std::string partial = reply.body.substr(0, reply.body.size() / 2);
  // A 100-byte body is announced as 1124 bytes and 50 are sent. The extra 1024 keeps the announced
  // length above what is sent even for an empty body.
  res.set_content_provider(reply.body.size() + 1024, reply.contentType.c_str(),
                           [partial](size_t offset, size_t, httplib::DataSink& sink) {
                             if (offset == 0 && !partial.empty())
                               sink.write(partial.data(), partial.size());
                             // True after the first piece makes the server ask again; the next
                             // call, with offset past 0, returns false, which aborts the response
                             // and drops the connection.
                             return offset == 0 && !partial.empty();
                           });
}

}  // namespace

// The frame id comes from the caller and not from the counter, so that a test can give setFrame
// the same id. Without one it is null.
Json OcrItem::item() const {
  return {{"type", "OCR"},
          {"content",
           {{"frame_id", orNull(frameID)},
            {"text", orNull(text)},
            {"timestamp", stamp(at)},
            {"file_path", "/home/user/.screenpipe/data/monitor_1.mp4"},
            {"offset_index", 0},
            {"app_name", orNull(app)},
            {"window_name", orNull(window)},
            {"tags", Json::array()},
            {"frame", nullptr},
            {"frame_name", nullptr},
            {"browser_url", orNull(url)},
            {"focused", true},
            {"device_name", "monitor_1"},
            {"text_source", orNull(textSource)}}}};
}

Json AudioItem::item() const {
  // Each named speaker gets id 1, so two speakers differ by name only.
  Json speakerJson = speaker ? Json{{"id", 1}, {"name", *speaker}, {"metadata", ""}} : Json();
  return {{"type", "Audio"},
          {"content",
           {{"chunk_id", nextID++},
            {"transcription", orNull(transcription)},
            {"timestamp", stamp(at)},
            {"file_path", "/home/user/.screenpipe/data/audio.mp4"},
            {"offset_index", 0},
            {"tags", Json::array()},
            {"device_name", orNull(deviceName)},
            {"device_type", orNull(deviceType)},
            {"speaker", speakerJson},
            {"start_time", nullptr},
            {"end_time", nullptr}}}};
}

Json InputItem::item() const {
  return {{"type", "Input"},
          {"content",
           {{"id", nextID++},
            {"timestamp", stamp(at)},
            {"event_type", eventType},
            {"app_name", orNull(app)},
            {"window_title", orNull(window)},
            {"browser_url", nullptr},
            {"text_content", orNull(text)},
            {"x", nullptr},
            {"y", nullptr},
            {"key_code", nullptr},
            {"modifiers", nullptr},
            {"element_role", nullptr},
            {"element_name", nullptr}}}};
}

Json UiItem::item() const {
  return {{"type", "UI"},
          {"content",
           {{"id", nextID++},
            {"text", orNull(text)},
            {"timestamp", stamp(at)},
            {"app_name", orNull(app)},
            {"window_name", orNull(window)},
            {"initial_traversal_at", nullptr},
            {"file_path", ""},
            {"offset_index", 0},
            {"frame_name", nullptr},
            {"browser_url", nullptr}}}};
}

// A flat object without the type and content wrapper, so it belongs in setMeetings and not in add.
// A call without an end has a null meeting_end. Ids are the caller's; meetings left at the default
// all have id 0.
Json MeetingItem::item() const {
  return {{"id", id},
          {"meeting_start", stamp(start)},
          {"meeting_end", end ? Json(stamp(*end)) : Json()},
          {"meeting_app", app},
          {"title", orNull(title)},
          {"attendees", nullptr},
          {"note", nullptr},
          {"detection_source", "app"},
          {"created_at", stamp(start)}};
}

FakeReply FakeReply::json(const Json& body, int status) {
  // Filled by position, so this depends on status, body and contentType staying the first three
  // fields of FakeReply, in that order.
  return {status, body.dump(), "application/json"};
}

FakeReply FakeReply::busy(std::optional<Json> retryAfterMs, int status) {
  Json body = {{"error", "server busy, try again"}};
  // Any JSON value is passed on as it is, so a test can also send a string or a negative number.
  // Without a value the key is left out, not null.
  if (retryAfterMs) body["retry_after_ms"] = *retryAfterMs;
  return json(body, status);
}

FakeReply FakeReply::payloadBudget() {
  return error(500,
               "search response exceeds the Payload Budget; lower max_content_length or "
               "narrow the time range");
}

FakeReply FakeReply::error(int status, const std::string& message) {
  return json({{"error", message}}, status);
}

FakeReply FakeReply::cutConnection() {
  // The body is a complete empty page, but write sends only its first half, so the client is left
  // with broken JSON as well as a short body.
  FakeReply r = json({{"data", Json::array()}, {"pagination", {{"total", 0}}}});
  r.cut = true;
  return r;
}

FakeReply FakeReply::endless(std::string start, std::string repeat,
                             std::chrono::milliseconds every) {
  FakeReply r{200, std::move(start), "application/json"};
  r.repeat = std::move(repeat);
  r.every = every;
  return r;
}

// Returns a changed copy. Several replies can share one future, and a single promise then releases
// them all.
FakeReply FakeReply::heldUntil(std::shared_future<void> released) const {
  FakeReply r = *this;
  r.hold = std::move(released);
  return r;
}

// Names are stored in lower case and compared exactly, so "Authorization" finds nothing where
// "authorization" does. An absent header and an empty one look the same.
std::string LoggedRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

FakeRecorder::FakeRecorder() {
  // A single catch-all route for GET, registered before the server starts so that no request can
  // arrive without a handler. Paths are told apart in answer.
  server_.server().Get(
      ".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  server_.start();
}

// Ends serving while the members that the handler reaches through `this` still exist.
FakeRecorder::~FakeRecorder() { server_.stop(); }

// Sets the client's side only. The fake checks a token once requireToken has been called, and the
// two must then be given the same one.
Config FakeRecorder::config(const std::optional<std::string>& token) const {
  Config c;
  c.screenpipe_url = base();
  c.screenpipe_token = token;
  return c;
}

void FakeRecorder::add(const Json& item) {
  std::lock_guard lock(mutex_);
  items_.push_back(item);
}

void FakeRecorder::addItems(const std::vector<Json>& items) {
  // Each add takes the lock by itself, as the mutex is not recursive. A request arriving during
  // the loop can therefore see only the first part of the list.
  for (const Json& item : items) add(item);
}

void FakeRecorder::addLate(const Json& item, Date delivered) {
  std::lock_guard lock(mutex_);
  late_.emplace_back(delivered, item);
}

// The clock is called on server threads while the lock is held, so it must not call the fake,
// which would deadlock.
void FakeRecorder::setClock(std::function<Date()> now) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(now);
}

// Needs mutex_ held. It runs before each answer is chosen, so an item that has just come due is
// already in that reply; between requests nothing moves.
void FakeRecorder::deliverDue() {
  if (!clock_ || late_.empty()) return;
  const Date now = clock_();
  // Items not yet due go to the front and due ones to the tail, each group in its old order. With
  // now 10:10 and deliveries at 10:05, 10:20 and 10:10, the 10:20 item stays and the other two
  // move, since a time equal to now is due.
  const auto due = std::stable_partition(late_.begin(), late_.end(),
                                         [&](const auto& late) { return late.first > now; });
  for (auto it = due; it != late_.end(); ++it) items_.push_back(std::move(it->second));
  late_.erase(due, late_.end());
}

void FakeRecorder::requireToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  token_ = token;
}

void FakeRecorder::setPayloadBudget(std::optional<size_t> bytes) {
  std::lock_guard lock(mutex_);
  payloadBudget_ = bytes;
}

void FakeRecorder::setHealth(const Json& reply) {
  std::lock_guard lock(mutex_);
  health_ = reply;
}

void FakeRecorder::setActivitySummary(const Json& reply) {
  std::lock_guard lock(mutex_);
  summary_ = reply;
}

void FakeRecorder::setMeetings(const std::vector<MeetingItem>& meetings) {
  std::lock_guard lock(mutex_);
  // Replaces the earlier list. The order given is the order served, as meetings() does not sort.
  meetings_ = Json::array();
  for (const MeetingItem& m : meetings) meetings_.push_back(m.item());
}

void FakeRecorder::setFrame(int64_t id, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  frames_[id] = bytes;
}

// The path is matched without its query string. A queued reply is used once and comes before the
// rules and the token check.
void FakeRecorder::queue(const std::string& path, const FakeReply& reply) {
  std::lock_guard lock(mutex_);
  queued_[path].push_back(reply);
}

void FakeRecorder::addRule(FakeRule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

// Returns a copy, so a test can walk it while further requests are being logged.
std::vector<LoggedRequest> FakeRecorder::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void FakeRecorder::forgetRequests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::vector<LoggedRequest> FakeRecorder::requests(const std::string& path) const {
  std::vector<LoggedRequest> out;
  // The lock is taken inside requests(); holding it here as well would deadlock.
  for (const LoggedRequest& r : requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::string FakeRecorder::jpeg(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Three bytes per pixel: the first rises from left to right, the second from top to bottom,
      // the third is constant. At width 64 the first runs from 0 to 251.
      image.pixels.push_back(static_cast<unsigned char>(x * 255 / std::max(1, width)));
      image.pixels.push_back(static_cast<unsigned char>(y * 255 / std::max(1, height)));
      image.pixels.push_back(128);
    }
  }
  return Jpeg::encode(image, 95).value();
}

void FakeRecorder::handle(const httplib::Request& req, httplib::Response& res) {
  LoggedRequest request{req.path, req.target, {}, {}};
  // emplace keeps the first value of a repeated key, so limit=5&limit=9 is read as 5. The target
  // still holds both.
  for (const auto& [name, value] : req.params) request.query.emplace(name, value);
  for (const auto& [name, value] : req.headers) request.headers[lowered(name)] = value;
  FakeReply reply;
  {
    std::lock_guard lock(mutex_);
    // Logged before the answer is chosen and sent, so a test can see a held request in the log and
    // then release it.
    log_.push_back(request);
    deliverDue();
    reply = answer(request);
  }
  // Outside the lock because write may block on a held reply; the test must still be able to call
  // requests() or queue() meanwhile.
  write(res, reply);
}

FakeReply FakeRecorder::answer(const LoggedRequest& request) {
  if (auto q = queued_.find(request.path); q != queued_.end() && !q->second.empty()) {
    FakeReply reply = q->second.front();
    q->second.erase(q->second.begin());
    return reply;
  }
  // Rules run before the token check, so a rule can answer a request that has no valid token. One
  // that returns nothing passes the request on to the next.
  for (const FakeRule& rule : rules_) {
    if (auto reply = rule(request)) return *reply;
  }
  if (token_ && request.path != "/health" &&
      request.header("authorization") != "Bearer " + *token_) {
    return FakeReply::error(401, "unauthorized: invalid or missing API key");
  }
  if (request.path == "/health") return health();
  if (request.path == "/search") return search(request);
  if (request.path == "/activity-summary") return activitySummary(request);
  if (request.path == "/meetings") return meetings(request);
  if (request.path.starts_with("/frames/")) return frame(request);
  return FakeReply::error(404, "not found");
}

FakeReply FakeRecorder::health() {
  if (health_) return FakeReply::json(*health_);
  std::optional<Date> lastFrame, lastAudio;
  for (const Json& item : items_) {
    std::optional<Date> at = timeOf(item);
    if (!at) continue;
    // Everything that is not audio counts towards the last frame, input events included. With no
    // timed items both times stay null, though the status is still healthy.
    auto& last = typeOf(item) == "Audio" ? lastAudio : lastFrame;
    if (!last || *at > *last) last = at;
  }
  return FakeReply::json({{"status", "healthy"},
                          {"status_code", 200},
                          {"last_frame_timestamp", lastFrame ? Json(stamp(*lastFrame)) : Json()},
                          {"last_audio_timestamp", lastAudio ? Json(stamp(*lastAudio)) : Json()},
                          {"frame_status", "ok"},
                          {"audio_status", "ok"},
                          {"message", "all systems are functioning normally."},
                          {"verbose_instructions", nullptr},
                          {"device_status_details", nullptr}});
}

FakeReply FakeRecorder::search(const LoggedRequest& request) {
  // Pointers into items_, to avoid copying every match. They hold because the caller keeps the
  // lock and nothing is added to items_ here.
  std::vector<std::pair<std::optional<Date>, const Json*>> matches;
  const Period period(request);
  for (const Json& item : items_) {
    if (matchesFilters(item, request, period)) matches.emplace_back(timeOf(item), &item);
  }
  // Newest first; items without a readable time last.
  std::stable_sort(matches.begin(), matches.end(), [](const auto& x, const auto& y) {
    return x.first.has_value() != y.first.has_value() ? x.first.has_value()
                                                      : x.first && *x.first > *y.first;
  });
  const int64_t limit = intParam(request, "limit").value_or(20);
  const int64_t offset = std::max<int64_t>(0, intParam(request, "offset").value_or(0));
  const std::optional<int64_t> maxLength = intParam(request, "max_content_length");
  Json data = Json::array();
  size_t textBytes = 0;
  // With 45 matches, offset 40 and limit 20 this serves items 40 to 44. An offset past the end, or
  // a limit of 0 or less, gives an empty page; total still counts all 45.
  for (int64_t i = offset; i < static_cast<int64_t>(matches.size()) && i < offset + limit; ++i) {
    // A copy, so that cutting the text leaves the stored item whole for later requests.
    Json item = *matches[static_cast<size_t>(i)].second;
    Json& content = item["content"];
    const char* key = textKey(typeOf(item));
    if (content.is_object() && content.contains(key) && content[key].is_string()) {
      // Cutting comes before counting, so a client can get under the budget by lowering
      // max_content_length. A value of 0 or less means no cutting.
      if (maxLength && *maxLength > 0)
        content[key] = cutMiddle(content[key].get<std::string>(), static_cast<size_t>(*maxLength));
      textBytes += content[key].get_ref<const std::string&>().size();
    }
    data.push_back(std::move(item));
  }
  // Only this page's texts count, in bytes: with a budget of 200, two texts of 100 pass and three
  // are refused. A smaller limit therefore helps too.
  if (payloadBudget_ && textBytes > *payloadBudget_) return FakeReply::payloadBudget();
  return FakeReply::json(
      {{"data", data},
       {"pagination",
        {{"limit", limit}, {"offset", offset}, {"total", static_cast<int64_t>(matches.size())}}}});
}

FakeReply FakeRecorder::activitySummary(const LoggedRequest& request) {
  if (summary_) return FakeReply::json(*summary_);
  // Sets of distinct minutes: captures at 10:00:05, 10:00:40 and 10:02:10 make 2 minutes, and the
  // gap is not filled. Two apps seen in the same minute get one each while the total grows by one,
  // so the apps can add up to more than the total.
  std::map<std::string, std::set<int64_t>> appMinutes;
  std::map<std::tuple<std::string, std::string, std::string>, std::set<int64_t>> windowMinutes;
  std::set<int64_t> active;
  const Period period(request);
  for (const Json& item : items_) {
    std::optional<Date> at = timeOf(item);
    const std::string type = typeOf(item);
    // The time is checked separately because period.holds accepts items without one, and they have
    // no minute to count.
    if (!at || !period.holds(item) || (type != "OCR" && type != "UI")) continue;
    const Json& c = contentOf(item);
    const int64_t minute = minuteOf(*at);
    active.insert(minute);
    appMinutes[stringAt(c, "app_name")].insert(minute);
    // The URL is part of the key, so one window showing two pages gives two entries.
    windowMinutes[{stringAt(c, "app_name"), stringAt(c, "window_name"), stringAt(c, "browser_url")}]
        .insert(minute);
  }
  Json apps = Json::array(), windows = Json::array();
  // Map order, so apps and windows come sorted by name and not by minutes.
  for (const auto& [name, minutes] : appMinutes)
    apps.push_back({{"name", name}, {"minutes", minutes.size()}});
  for (const auto& [key, minutes] : windowMinutes) {
    windows.push_back({{"app_name", std::get<0>(key)},
                       {"window_name", std::get<1>(key)},
                       {"browser_url", orNull(std::get<2>(key))},
                       {"minutes", minutes.size()}});
  }
  return FakeReply::json({{"apps", apps},
                          {"windows", windows},
                          {"key_texts", Json::array()},
                          {"snippets", Json::array()},
                          {"total_active_minutes", active.size()}});
}

FakeReply FakeRecorder::meetings(const LoggedRequest& request) {
  const auto total = static_cast<int64_t>(meetings_.size());
  // Clamping both values to the number of meetings keeps the index from going negative and offset
  // + limit from overflowing, whatever the client sends. The reply is a bare array without a
  // pagination object.
  const int64_t offset = std::clamp<int64_t>(intParam(request, "offset").value_or(0), 0, total);
  const int64_t limit = std::clamp<int64_t>(intParam(request, "limit").value_or(20), 0, total);
  Json out = Json::array();
  for (int64_t i = offset; i < total && i < offset + limit; ++i) out.push_back(meetings_[i]);
  return FakeReply::json(out);
}

FakeReply FakeRecorder::frame(const LoggedRequest& request) {
  try {
    // An id that is not a number, or is too large, makes stoll throw; the empty catch lets that
    // end in the same 404 as an unknown id.
    auto it = frames_.find(std::stoll(request.path.substr(std::string("/frames/").size())));
    if (it != frames_.end()) return {200, it->second, "image/jpeg"};
  } catch (const std::exception&) {
  }
  return FakeReply::error(404, "frame not found");
}

}  // namespace tidewell::fakes
