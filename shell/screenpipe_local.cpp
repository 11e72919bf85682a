/*
 * Each probe takes the recorder's address from a read of config.json, sends one short request and
 * turns the outcome, exceptions included, into a plain value. The periodic status and the setup
 * check ask the same health address but judge it differently: the first wants signs of recent
 * recording, the second only an answer of the right shape. The asynchronous forms run the blocking
 * ones on a worker and post the result back, so their callbacks touch shell state only from the
 * main loop.
 */
#include "shell/screenpipe_local.h"

#include <cstdlib>
#include <utility>

#include "common/files.h"
#include "common/http.h"
#include "common/json_io.h"
#include "common/subprocess.h"
#include "common/text.h"
#include "common/transport_error.h"
#include "day/config.h"
#include "day/paths.h"
#include "recorder/recorder_tool.h"
#include "recorder/recorder_wire.h"
#include "shell/app_config.h"

namespace tidewell::ScreenpipeLocal {
namespace {

namespace fs = std::filesystem;

// An answer, or the reason there was none.
struct Answer {
  std::optional<HttpResponse> response;
  bool timedOut = false;
};

// A response of any HTTP status counts as an answer, and judging the code is left to the caller.
// Without one, timedOut tells a slow recorder from one that could not be reached.
Answer get(const std::string& url, const std::string& token, double limit, std::stop_token stop) {
  HttpRequest r;
  r.url = url;
  r.connectTimeout = r.idleTimeout = r.totalTimeout = limit;
  r.headers.emplace_back("X-Screenpipe-Client", "api");
  if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
  try {
    return {Http::perform(r, stop), false};
  } catch (const TransportError& e) {
    return {std::nullopt, e.timedOut()};
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<Json> object(const std::string& body) {
  Json j = RecorderWire::parsed(body);
  if (!j.is_object()) return std::nullopt;
  return j;
}

std::optional<std::string> stringAt(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<std::string> httpBase(std::string_view text) {
  std::string s = Text::trim(text);
  size_t sep = s.find("://");
  if (sep == std::string::npos) return std::nullopt;
  std::string scheme = s.substr(0, sep);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  for (char c : s) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
  }
  std::string rest = s.substr(sep + 3);
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information before the last "@" is dropped only for the host test; the returned address
  // still carries it. A bracketed IPv6 host is read up to its bracket, because the colons inside
  // it do not start a port.
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority.front() == '[' ? authority.substr(0, authority.find(']') + 1)
                                              : authority.substr(0, authority.find(':'));
  if (authority.empty() || host.empty() || host == "[") return std::nullopt;
  while (s.size() > sep + 3 && s.back() == '/') s.pop_back();
  return s;
}

std::optional<std::string> base(const AppConfig::Stored& stored) {
  if (!stored.object) return std::nullopt;
  return httpBase(stored.string("screenpipe_url")).value_or(Config::kDefaultScreenpipeURL);
}

// The HTTP code matters only for the word "degraded"; "healthy" or "ok" is accepted with any code.
// A body that is no JSON object, or has no status string, ends as degraded with "unknown".
ScreenpipeStatus statusOf(long status, const std::string& body, Date now) {
  std::optional<Json> j = object(body);
  std::string word = j ? stringAt(*j, "status").value_or("") : "";
  if (word == "healthy" || word == "ok") return ScreenpipeStatus::recording();
  // A degraded recorder still counts as recording when its frames are fine and the last is under
  // 300 seconds old. With a frame 120 seconds before now the result is recording; with one 400
  // seconds before, or no readable time, it stays degraded.
  if (word == "degraded" && (status == 200 || status == 503) &&
      stringAt(*j, "frame_status") == "ok") {
    std::optional<std::string> stamp = stringAt(*j, "last_frame_timestamp");
    std::optional<Date> last = stamp ? parseISO(*stamp) : std::nullopt;
    if (last && Clock::seconds(now, *last) < 300) return ScreenpipeStatus::recording();
  }
  return ScreenpipeStatus::degraded(word.empty() ? "unknown" : word);
}

ScreenpipeStatus status(Date now, std::stop_token stop, double limit) {
  const AppConfig::Stored stored = AppConfig::read();
  const std::optional<std::string> at = base(stored);
  if (!at) return ScreenpipeStatus::noSettings();
  Answer a = get(*at + "/health", stored.string("screenpipe_token"), limit, stop);
  if (!a.response) return ScreenpipeStatus::down();
  return statusOf(a.response->status, a.response->body, now);
}

HealthProbe probeHealth(const AppConfig::Stored& stored, std::stop_token stop, double limit) {
  const std::optional<std::string> at = base(stored);
  if (!at) return {HealthProbe::State::noSettings, {}};
  Answer a = get(*at + "/health", stored.string("screenpipe_token"), limit, stop);
  // A timeout means busy rather than down, so the setup check can tell a slow recorder from an
  // absent one.
  if (!a.response) return {a.timedOut ? HealthProbe::State::busy : HealthProbe::State::down, {}};
  std::optional<Json> j = object(a.response->body);
  // Something answered, but not in the recorder's form, as another program on the same port might.
  // The default probe value is down.
  if (a.response->status == 0 || !j || !j->contains("status")) return {};
  std::optional<std::string> stamp = stringAt(*j, "last_frame_timestamp");
  return {HealthProbe::State::up, stamp ? parseISO(*stamp) : std::nullopt};
}

SearchProbe probeSearch(const std::string& token, const AppConfig::Stored& stored, Date now,
                        std::stop_token stop, double limit) {
  const std::optional<std::string> at = base(stored);
  if (!at) return {SearchProbe::Kind::noSettings};
  std::string start = Clock::isoPlain(now - std::chrono::seconds(600));
  std::string url = *at + "/search?" + Http::query({{"limit", "1"}, {"start_time", start}});
  Answer a = get(url, token, limit, stop);
  if (!a.response) return {a.timedOut ? SearchProbe::Kind::timedOut : SearchProbe::Kind::failed};
  // Other codes are passed on as they are, so the caller can tell a refused token (401 or 403)
  // from a failed request. A 200 whose body is no JSON object counts as failed.
  if (a.response->status != 200) return SearchProbe::code(a.response->status);
  return object(a.response->body) ? SearchProbe::code(200) : SearchProbe{};
}

// The output "Loading\nabc123\n" gives "abc123". The output "not logged in" gives nothing, since
// its last line holds spaces and so reads as a message.
std::optional<std::string> tokenInOutput(std::string_view output) {
  std::string text = Text::trim(output);
  std::optional<std::string> last;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) last = text.substr(start, end - start);
    start = end + 1;
  }
  if (!last || last->find(' ') != std::string::npos) return std::nullopt;
  return last;
}

std::optional<std::string> runTokenTool(const std::string& tool, double limit, std::stop_token stop,
                                        SteadyNowFn now) {
  SubprocessOptions options;
  options.timeout = limit;
  options.now = std::move(now);
  options.grace = 1;
  options.maxError = 0;
  try {
    SubprocessResult r = Subprocess::run(tool, {"auth", "token"}, options, stop);
    if (r.exitCode != 0 || !Text::isUtf8(r.output)) return std::nullopt;
    std::optional<std::string> token = tokenInOutput(r.output);
    // A token travels in a header: one with a control character is no token.
    if (token && !Http::safeHeaderValue(*token)) return std::nullopt;
    return token;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void health(Workers& workers, MainLoop& loop, std::function<void(ScreenpipeStatus)> done) {
  // The loop is held by reference and must outlive the worker's task. The callback is copied into
  // the posted closure, because the task may be gone by the time the loop runs it.
  workers.start([&loop, done = std::move(done)](std::stop_token stop) {
    ScreenpipeStatus s = status(Clock::now(), stop);
    loop.post([done, s] { done(s); });
  });
}

void detectToken(Workers& workers, MainLoop& loop,
                 std::function<void(std::optional<std::string>)> done) {
  workers.start([&loop, done = std::move(done)](std::stop_token stop) {
    std::optional<std::string> tool = findCLI();
    std::optional<std::string> token = tool ? runTokenTool(*tool, 6, stop) : std::nullopt;
    loop.post([done, token] { done(token); });
  });
}

std::optional<std::string> findCLI() { return RecorderTool::find(); }

std::optional<fs::path> appPath() {
  std::vector<fs::path> dirs;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // The user's own data folder is searched before the system ones, so an entry there wins. An
  // empty variable counts as unset.
  dirs.push_back(dataHome && *dataHome ? fs::path(dataHome) : Paths::home() / ".local/share");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  for (fs::path& dir :
       Files::folderList(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share"))
    dirs.push_back(std::move(dir));
  for (const fs::path& dir : dirs) {
    fs::path entry = dir / "applications/screenpipe.desktop";
    // With an error code, a folder that cannot be read is passed over instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(entry, ec)) return entry;
  }
  return std::nullopt;
}

std::optional<Date> parseISO(const std::string& text) { return Clock::parse(text); }

}  // namespace tidewell::ScreenpipeLocal
