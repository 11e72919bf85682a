// SetupCheck: the four rows that tell the user whether the recorder runs, records and
// accepts its token, and whether a Claude route is ready. Every outcome (refusals,
// time-outs, odd replies) becomes a row with a state, a title, a detail and the
// fixes the user can reach; nothing is reported as an error.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "day/clock.h"
#include "live/workers.h"
#include "shell/app_config.h"
#include "shell/main_loop.h"
#include "shell/screenpipe_local.h"

namespace tidewell {

struct CheckRow {
  enum class Kind { running = 0, recording = 1, token = 2, claude = 3 };
  enum class State { checking, ok, warn, bad };
  enum class Action { openScreenpipe, findToken, editClaude };

  Kind kind = Kind::running;
  State state = State::checking;
  std::string title;
  std::string detail;  // "" for none
  std::vector<Action> actions;

  int id() const { return static_cast<int>(kind); }
  static std::optional<Kind> kindOf(int raw);
  static const char* name(Kind kind);
  static const char* name(State state);
  bool operator==(const CheckRow&) const = default;
};

namespace SetupCheck {

// The vendor's API-key prefix.
inline constexpr const char* kKeyPrefix = "sk-ant-";

// What one run checks: the trimmed token, invite code and key, and the route.
struct Inputs {
  std::string token;
  std::string invite;
  std::string key;
  ClaudeRoute route = ClaudeRoute::none;
  bool operator==(const Inputs&) const = default;
  // Whether the `claude` row's inputs (the invite code, the key and the route) match.
  bool sameClaude(const Inputs& other) const {
    return invite == other.invite && key == other.key && route == other.route;
  }
};

// The four rows before any probe has answered.
std::vector<CheckRow> pending();
// The row of `kind` while config.json cannot be read: nothing the settings name (the
// recorder, its token, the Claude route) is asked or judged on defaults in their place.
CheckRow notChecked(CheckRow::Kind kind);

// "45 s", "2 min", "2 h".
std::string age(double seconds);

// The `running` and `recording` rows of a health probe answered at `now`.
std::vector<CheckRow> healthRows(const ScreenpipeLocal::HealthProbe& probe, Date now,
                                 bool appInstalled);
// The `token` row of a search probe; an unexpected status is logged.
CheckRow tokenRow(const std::string& token, const ScreenpipeLocal::SearchProbe& probe);
// The `claude` row of a proxy's answer to the invite check (nothing: no answer).
CheckRow inviteReply(const std::optional<std::pair<long, std::string>>& reply);
// The `claude` row of an invite code: refused locally when it holds a character
// outside printable ASCII, else checked with the proxy `stored` names (8 s); not
// checked while `stored` could not be read. Blocking.
CheckRow inviteRow(const std::string& code, const AppConfig::Stored& stored,
                   std::stop_token stop = {}, double limit = 8.0);
// The `claude` row the route and its fields give with nothing sent: every route but
// a well-formed invite code, which only the proxy can judge (nothing then).
std::optional<CheckRow> localClaudeRow(ClaudeRoute route, const std::string& invite,
                                       const std::string& apiKey);
// The `claude` row of the route; only the invite route makes a request. Not checked
// while `stored` could not be read. Blocking.
CheckRow claudeRow(ClaudeRoute route, const std::string& invite, const std::string& apiKey,
                   const AppConfig::Stored& stored, std::stop_token stop = {});

// "proxy_url" of a read of config.json when it is an http(s) address with a host, else
// the built-in proxy; nothing while the file cannot be read (no invite is sent then).
std::optional<std::string> proxyURL(const AppConfig::Stored& stored);

// Reads config.json once and runs the three probes side by side on that read, so that
// every row agrees on whether it could be read; `update` gets each group of rows (the
// two recorder rows, the token row, the Claude row) on `loop`, in the order they finish.
void run(const Inputs& inputs, Workers& workers, MainLoop& loop,
         std::function<void(std::vector<CheckRow>)> update);

}  // namespace SetupCheck
}  // namespace tidewell
