#include "shell/setup_check.h"

#include <climits>
#include <cmath>
#include <memory>

#include "common/http.h"
#include "common/json_io.h"
#include "day/config.h"
#include "llm/stream_events.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

using Kind = CheckRow::Kind;
using State = CheckRow::State;
using Action = CheckRow::Action;
using HealthProbe = ScreenpipeLocal::HealthProbe;
using SearchProbe = ScreenpipeLocal::SearchProbe;

const char* kNeedsScreenpipe = "Needs screenpipe first.";
const char* kMoment = "Check again in a moment.";
const char* kConnection = "Check your internet connection, then check again.";
const char* kNoSettings = "Tidewell can’t read its settings file: fix or remove it first.";

CheckRow row(Kind kind, State state, std::string title, std::string detail = "",
             std::vector<Action> actions = {}) {
  return {kind, state, std::move(title), std::move(detail), std::move(actions)};
}

CheckRow claude(State state, std::string title, std::string detail = "",
                std::vector<Action> actions = {}) {
  return row(Kind::claude, state, std::move(title), std::move(detail), std::move(actions));
}

// A whole number of the object, held within 64 bits.
std::optional<int64_t> integerAt(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

int64_t saturatingMinus(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

CheckRow okReply(const Json& body) {
  std::optional<int64_t> quota = integerAt(body, "quota");
  if (!quota) return claude(State::ok, "Connected to Tidewell (invite code)");
  int64_t left = saturatingMinus(*quota, integerAt(body, "used").value_or(0));
  if (left >= 1) {
    return claude(
        State::ok, "Connected to Tidewell (invite code)",
        std::to_string(left) + " of " + std::to_string(*quota) + " Claude requests left today.");
  }
  return claude(
      State::warn, "Today's limit is reached",
      "Your invite works. The " + std::to_string(*quota) + " daily requests come back tomorrow.");
}

bool errorIs(const std::optional<Json>& body, const char* code) {
  if (!body) return false;
  auto it = body->find("error");
  return it != body->end() && it->is_string() && it->get<std::string>() == code;
}

}  // namespace

std::optional<CheckRow::Kind> CheckRow::kindOf(int raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<Kind>(raw);
}

const char* CheckRow::name(Kind kind) {
  switch (kind) {
    case Kind::running:
      return "running";
    case Kind::recording:
      return "recording";
    case Kind::token:
      return "token";
    case Kind::claude:
      return "claude";
  }
  return "";
}

const char* CheckRow::name(State state) {
  switch (state) {
    case State::checking:
      return "checking";
    case State::ok:
      return "ok";
    case State::warn:
      return "warn";
    case State::bad:
      return "bad";
  }
  return "";
}

namespace SetupCheck {

std::vector<CheckRow> pending() {
  return {row(Kind::running, State::checking, "screenpipe is running"),
          row(Kind::recording, State::checking, "screenpipe is recording"),
          row(Kind::token, State::checking, "screenpipe token"),
          row(Kind::claude, State::checking, "Claude")};
}

CheckRow notChecked(Kind kind) {
  static const char* const titles[] = {"screenpipe not checked", "Recording not checked",
                                       "Token not checked", "Claude not checked"};
  return row(kind, State::warn, titles[static_cast<int>(kind)], kNoSettings);
}

std::string age(double seconds) {
  double whole = std::isfinite(seconds) ? std::trunc(seconds) : 0;
  int64_t n = whole <= 0 ? 0 : whole >= 9e15 ? int64_t(9e15) : static_cast<int64_t>(whole);
  if (n <= 89) return std::to_string(n) + " s";
  if (n < 5400) return std::to_string(static_cast<int64_t>(std::round(n / 60.0))) + " min";
  return std::to_string(static_cast<int64_t>(std::round(n / 3600.0))) + " h";
}

std::vector<CheckRow> healthRows(const HealthProbe& probe, Date now, bool appInstalled) {
  switch (probe.state) {
    case HealthProbe::State::down:
      return {row(Kind::running, State::bad, "screenpipe isn't running",
                  appInstalled ? "Open screenpipe, then check again."
                               : "Install screenpipe, open it, then check again.",
                  {Action::openScreenpipe}),
              row(Kind::recording, State::bad, "screenpipe isn't recording", kNeedsScreenpipe)};
    case HealthProbe::State::busy:
      return {row(Kind::running, State::warn, "screenpipe is slow to answer", kMoment),
              row(Kind::recording, State::warn, "Can't tell if it's recording", kMoment)};
    case HealthProbe::State::noSettings:
      return {notChecked(Kind::running), notChecked(Kind::recording)};
    case HealthProbe::State::up:
      break;
  }
  CheckRow running = row(Kind::running, State::ok, "screenpipe is running");
  const std::string fix = "Open it and check that recording is on.";
  if (!probe.lastFrame) {
    return {running, row(Kind::recording, State::bad, "screenpipe isn't recording", fix,
                         {Action::openScreenpipe})};
  }
  double seconds = Clock::seconds(now, *probe.lastFrame);
  std::string last = "Last capture " + age(seconds) + " ago.";
  if (seconds < 300)
    return {running, row(Kind::recording, State::ok, "screenpipe is recording", last)};
  return {running, row(Kind::recording, State::bad, "screenpipe isn't recording", last + " " + fix,
                       {Action::openScreenpipe})};
}

CheckRow tokenRow(const std::string& token, const SearchProbe& probe) {
  auto tokenRow = [](State state, std::string title, std::string detail = "",
                     std::vector<Action> actions = {}) {
    return row(Kind::token, state, std::move(title), std::move(detail), std::move(actions));
  };
  if (probe.kind == SearchProbe::Kind::timedOut)
    return tokenRow(State::warn, "screenpipe is busy", kMoment);
  if (probe.kind == SearchProbe::Kind::failed)
    return tokenRow(State::bad, "Can't test the token", kNeedsScreenpipe);
  if (probe.kind == SearchProbe::Kind::noSettings) return notChecked(Kind::token);
  switch (probe.status) {
    case 200:
      return tokenRow(State::ok,
                      token.empty() ? "screenpipe needs no token" : "screenpipe token is valid");
    case 401:
    case 403:
      if (token.empty()) {
        return tokenRow(State::bad, "No screenpipe token yet",
                        "Find it automatically, or paste it in Settings.", {Action::findToken});
      }
      return tokenRow(State::bad, "screenpipe refused the token",
                      "It may have changed. Find the new one.", {Action::findToken});
    case 429:
    case 503:
      return tokenRow(State::warn, "screenpipe is busy", kMoment);
    default:
      plog("Tidewell: setup check, /search answered " + std::to_string(probe.status));
      return tokenRow(State::bad, "screenpipe had a problem",
                      "Restart screenpipe, then check again.", {Action::openScreenpipe});
  }
}

CheckRow inviteReply(const std::optional<std::pair<long, std::string>>& reply) {
  if (!reply || reply->first == 0) return claude(State::bad, "Can't reach Tidewell", kConnection);
  std::optional<Json> body = StreamEvents::object(reply->second);
  const CheckRow odd = claude(State::bad, "Tidewell didn't answer as expected", kConnection);
  switch (reply->first) {
    case 200: {
      if (!body) return odd;
      auto ok = body->find("ok");
      if (ok == body->end() || !ok->is_boolean() || !ok->get<bool>()) return odd;
      return okReply(*body);
    }
    case 401:
      if (errorIs(body, "invalid_invite")) {
        return claude(State::bad, "This invite code isn't valid",
                      "Check it with the Tidewell team.", {Action::editClaude});
      }
      return odd;
    case 404:
      if (errorIs(body, "not_found"))
        return claude(State::warn, "Invite code saved, not verified",
                      "Tidewell can't check codes yet.");
      return odd;
    default:
      return claude(State::bad, "Tidewell is having a problem", "Try again in a minute.");
  }
}

CheckRow inviteRow(const std::string& code, const AppConfig::Stored& stored, std::stop_token stop,
                   double limit) {
  const std::optional<std::string> proxy = proxyURL(stored);
  if (!proxy) return notChecked(Kind::claude);
  if (std::optional<CheckRow> refused = localClaudeRow(ClaudeRoute::invite, code, ""))
    return *refused;
  HttpRequest r;
  r.url = *proxy + "/check";
  r.connectTimeout = r.idleTimeout = r.totalTimeout = limit;
  r.headers.emplace_back("X-Tidewell-Invite", code);
  try {
    HttpResponse response = Http::perform(r, stop);
    return inviteReply(std::make_pair(response.status, response.body));
  } catch (const std::exception&) {
    return inviteReply(std::nullopt);
  }
}

std::optional<CheckRow> localClaudeRow(ClaudeRoute route, const std::string& invite,
                                       const std::string& apiKey) {
  switch (route) {
    case ClaudeRoute::invite:
      for (unsigned char c : invite) {
        if (c < 33 || c > 126) {
          return claude(State::bad, "This invite code isn't valid",
                        "It has a hidden character. Copy it again.", {Action::editClaude});
        }
      }
      return std::nullopt;
    case ClaudeRoute::apiKey:
      if (apiKey.rfind(std::string(kKeyPrefix, 3), 0) == 0) {
        return claude(State::ok, "Claude is ready (API key)",
                      "Key saved on this computer. Not tested, nothing is sent to Anthropic.");
      }
      return claude(State::bad, "That doesn't look like an API key",
                    std::string("An Anthropic key starts with ") + kKeyPrefix + ".",
                    {Action::editClaude});
    case ClaudeRoute::claudeCode:
      return claude(State::ok, "Claude is ready (Claude Code)",
                    "Uses Claude Code on this computer.");
    case ClaudeRoute::none:
      break;
  }
  return claude(State::bad, "Claude isn't connected",
                "Add an invite code from the Tidewell team, or an API key.", {Action::editClaude});
}

CheckRow claudeRow(ClaudeRoute route, const std::string& invite, const std::string& apiKey,
                   const AppConfig::Stored& stored, std::stop_token stop) {
  if (!stored.object) return notChecked(Kind::claude);
  if (std::optional<CheckRow> local = localClaudeRow(route, invite, apiKey)) return *local;
  return inviteRow(invite, stored, stop);
}

std::optional<std::string> proxyURL(const AppConfig::Stored& stored) {
  if (!stored.object) return std::nullopt;
  return ScreenpipeLocal::httpBase(stored.string("proxy_url")).value_or(Config::kDefaultProxyURL);
}

void run(const Inputs& inputs, Workers& workers, MainLoop& loop,
         std::function<void(std::vector<CheckRow>)> update) {
  auto deliver = [&loop, update](std::vector<CheckRow> rows) {
    loop.post([update, rows = std::move(rows)] { update(rows); });
  };
  auto stored = std::make_shared<const AppConfig::Stored>(AppConfig::read());
  workers.start([deliver, stored](std::stop_token stop) {
    HealthProbe probe = ScreenpipeLocal::probeHealth(*stored, stop);
    deliver(healthRows(probe, Clock::now(), ScreenpipeLocal::appPath().has_value()));
  });
  workers.start([deliver, stored, token = inputs.token](std::stop_token stop) {
    SearchProbe probe = ScreenpipeLocal::probeSearch(token, *stored, Clock::now(), stop);
    deliver({tokenRow(token, probe)});
  });
  workers.start([deliver, stored, inputs](std::stop_token stop) {
    deliver({claudeRow(inputs.route, inputs.invite, inputs.key, *stored, stop)});
  });
}

}  // namespace SetupCheck
}  // namespace tidewell
