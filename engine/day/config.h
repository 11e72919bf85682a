// Config: the engine's view of config.json in the support folder. Loaded afresh at
// the start of every operation that needs it; the shell is its writer.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/json_fwd.h"
#include "day/clock.h"

namespace tidewell {

struct Config {
  // The recorder's local API when no address is configured.
  static constexpr const char* kDefaultScreenpipeURL = "http://localhost:3030";
  // The hosted proxy's built-in address; `proxy_url` overrides it.
  static constexpr const char* kDefaultProxyURL = "https://proxy.tidewell.invalid";
  static constexpr const char* kDefaultModel = "claude-sonnet-5-5";

  std::optional<std::string> anthropic_api_key;
  std::optional<std::string> invite;
  std::optional<std::string> proxy_url;
  std::optional<std::string> screenpipe_token;
  std::optional<std::string> screenpipe_url;
  std::optional<std::string> model;
  std::optional<std::string> backend;
  std::optional<std::string> analysis_window;
  std::optional<bool> agent_mode;

  // Active minutes a window needs before the model is asked: TIDEWELL_COLD_START_MIN
  // when its whole text is a finite number (zero and negatives included), else 30.
  // Read from the environment at every call.
  static double coldStartMinutes();

  // The settings of <support>/config.json; every field absent when it is missing. Throws
  // EngineError (settings), whose text is unreadableMessage(why), when it is there but
  // gives no settings (stored()'s reasons): nothing runs on defaults in place of the
  // user's routes and recorder. One read gives either the settings or the reason.
  static Config load();
  // The JSON object <support>/config.json holds; an empty one when it is missing.
  // Throws JsonShapeError when it is there but holds no settings within
  // Bound::kConfigBytes, its text saying why ("not JSON", "too large (more than 1048576
  // bytes)", "not a JSON object", "not a regular file", "unreadable", or a setting of the
  // wrong type: "not valid (agent_mode: expected true or false)"), each read after the
  // file's name and "is".
  static Json stored();
  // What the day and the settings say while config.json cannot be read for `why`.
  static std::string unreadableMessage(const std::string& why);
  // Changes the JSON object of config.json with `change` and writes it (0600) over the
  // version read only: when another program wrote the file between the read and the
  // write, it is read and changed again (Files::rewrite), so no change of theirs is
  // lost, and a file of theirs that cannot be read is left as it is. Throws
  // JsonShapeError, leaving the file as it is, when it cannot be read (stored()'s
  // reasons); FileError "<path> would be too large (more than N bytes)" when the change
  // would take it past what its readers take, and FileError when it cannot be written.
  // Its turn among Tidewell's writers of the file is waited for as `wait` allows (none on
  // the main thread), `log` told when it goes on without it.
  static void rewrite(const std::function<void(Json&)>& change,
                      Files::Wait wait = Files::Wait::bounded, const Files::Log& log = {});

  std::string modelID() const;
  std::optional<std::string> key() const;
  std::string proxyURL() const;
  std::string screenpipeURL() const;
  // Hours the refresh reads back: "90m", "2h", "4", "today"; 3 when absent.
  double windowHours(Date now = Clock::now()) const;
  bool agentMode() const { return agent_mode.value_or(false); }

  // Writes the present fields over those of the file, keeping its other keys (0600),
  // as rewrite() writes; throws as it does.
  void save() const;
  // Saves the one setting, trimmed, over the file as it is then.
  static void setApiKey(const std::string& key);
  static void setInvite(const std::string& invite);

  static Config fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Config&) const = default;
};

// What a reader that waits while config.json cannot be read (the history index, the
// call watcher, the day strip) takes of one read: the settings, or nothing after saying
// why it waits, once, and again only when the reason changes. Locked: one may serve
// several threads.
class SettingsWait {
 public:
  using LogFn = std::function<void(const std::string& line)>;
  // The settings `load` gives (Config::load or a stand-in); nothing while it throws
  // EngineError (settings), whose text goes to `log` after `waiting` unless the last
  // line said the same. Other errors of `load` are thrown.
  std::optional<Config> read(const std::function<Config()>& load, const LogFn& log,
                             const std::string& waiting);

 private:
  std::mutex lock_;
  std::optional<std::string> said_;  // the last reason said, while it holds
};

}  // namespace tidewell
