/*
 * Obtains the recorder's token and carries out the client's basic HTTP requests. A call goes
 * through send(), which has request() add the limits and headers, and request() asks token() when
 * the call needs authentication. The token is looked up at first need and then kept in the client,
 * so later requests skip the tools. Callers of get() judge the status themselves, whereas json()
 * retries a busy answer and turns anything but a JSON object into an error.
 */
#include "recorder/screenpipe_client.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/shell.h"
#include "common/text.h"
#include "common/transport_error.h"
#include "day/paths.h"
#include "recorder/recorder_tool.h"
#include "recorder/recorder_wire.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;

// The file type is checked as well because access() also grants X_OK on a directory that may be
// searched.
bool isExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The token in a tool's output: its last non-empty line, unless that line is a
// sentence (holds a space) or holds a control character.
std::optional<std::string> tokenFrom(std::string_view output) {
  std::optional<std::string> last;
  size_t start = 0;
  // A final line without a line break is read too: its end becomes the output's size, and the next
  // start, one past it, ends the loop.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string line = Text::trimSpaces(output.substr(start, end - start));
    if (!line.empty()) last = std::move(line);
    start = end + 1;
  }
  // Only the last non-empty line is judged. If a tool prints a token and then "Done in 2 s", the
  // result is nothing; the earlier line is not tried.
  if (!last || last->find(' ') != std::string::npos || !Http::safeHeaderValue(*last))
    return std::nullopt;
  return last;
}

}  // namespace

ScreenpipeClient::ScreenpipeClient(const Config& config, std::stop_token stop)
    : base_(config.screenpipeURL()), stop_(std::move(stop)) {
  // A configured token fills the cache at once, so no tool is run; an empty one counts as not
  // configured.
  if (config.screenpipe_token && !config.screenpipe_token->empty())
    cachedToken_ = config.screenpipe_token;
}

// Only a success is cached. After a failure the next call runs the candidate tools again.
std::string ScreenpipeClient::token() {
  if (cachedToken_) return *cachedToken_;
  if (auto found = toolToken()) {
    cachedToken_ = found;
  } else if (const char* env = std::getenv("SCREENPIPE_LOCAL_API_KEY"); env && *env) {
    cachedToken_ = env;
  } else {
    throw EngineError::noScreenpipeToken();
  }
  return *cachedToken_;
}

std::optional<std::string> ScreenpipeClient::toolToken() {
  const char* path = std::getenv("PATH");
  for (const fs::path& tool : RecorderTool::candidates(Paths::home(), path ? path : "")) {
    // Checked for each candidate, so a stop also takes effect while paths that hold no tool are
    // being skipped.
    if (stop_.stop_requested()) throw Cancelled();
    if (!isExecutableFile(tool)) continue;
    try {
      std::string output = Shell::run(tool.string(), {"auth", "token"}, std::nullopt, std::nullopt,
                                      toolTimeout, stop_, toolClock);
      if (auto found = tokenFrom(output)) return found;
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception&) {
      // A tool that cannot start or does not finish in time is passed over.
    }
  }
  return std::nullopt;
}

HttpRequest ScreenpipeClient::request(const std::string& path, const Query& query, bool auth) {
  HttpRequest r;
  r.url = base_ + path;
  if (!query.empty()) r.url += "?" + Http::query({query.begin(), query.end()});
  r.idleTimeout = requestTimeout;
  r.totalTimeout = requestLimit;
  r.maxBodyBytes = maxReplyBytes;
  if (auth) {
    const std::string t = token();
    // A token from the configuration or the environment has not been through tokenFrom(), so it is
    // checked here. A line break inside it would break up the header.
    if (!Http::safeHeaderValue(t)) {
      throw EngineError::screenpipe(
          "the token holds a line break or control character, so it was not sent");
    }
    r.headers.emplace_back("Authorization", "Bearer " + t);
  }
  r.headers.emplace_back("X-Screenpipe-Client", "api");
  r.headers.emplace_back("X-Screenpipe-Agent", "tidewell");
  return r;
}

ScreenpipeClient::Reply ScreenpipeClient::send(const std::string& path, const Query& query,
                                               bool auth) {
  // Built outside the try block, so a token error reaches the caller unchanged; only a limit met
  // while sending is converted, with the path added.
  const HttpRequest r = request(path, query, auth);
  try {
    HttpResponse response = Http::perform(r, stop_);
    return {std::move(response.body), response.status};
  } catch (const LimitReached& e) {
    throw EngineError::limitReached(e, path, EngineError::Kind::screenpipe);
  }
}

ScreenpipeClient::Reply ScreenpipeClient::get(const std::string& path, const Query& query) {
  // The override answers before any token is looked up. json() calls send() directly and does not
  // consult it.
  if (fetchOverride) return fetchOverride(path, query);
  return send(path, query, true);
}

Json ScreenpipeClient::json(const std::string& path, const Query& query) {
  Reply reply = send(path, query, true);
  // There is one retry only; a second busy answer falls through to the error below with its
  // status.
  if (RecorderWire::isBusy(reply.status)) {
    sleep(std::chrono::milliseconds(800), stop_);
    reply = send(path, query, true);
  }
  std::string why;
  if (reply.status == 200) {
    Json object = RecorderWire::parsed(reply.body, &why);
    if (object.is_object()) return object;
  }
  // `why` is filled only when parsing fails, so a refused status gives just the path and number,
  // such as "/search 503".
  throw EngineError::screenpipe(path + " " + std::to_string(reply.status) +
                                (why.empty() ? "" : ": " + why));
}

// This polled stop is separate from the stop token: it raises a recorder error, not Cancelled.
void ScreenpipeClient::checkStop() const {
  if (shouldStop && shouldStop()) throw EngineError::screenpipe("stopped");
}

}  // namespace tidewell
