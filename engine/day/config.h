// Config: the engine's view of config.json in the support folder. Loaded afresh at
// the start of every operation that needs it; the shell is its writer.
#pragma once

#include <optional>
#include <string>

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

  // <support>/config.json; every field absent when it is missing or does not decode.
  static Config load();
  // The JSON object <support>/config.json holds; an empty one when it is missing.
  // Throws JsonShapeError when it is there but holds no JSON object within Bound::kConfigBytes,
  // its text saying why ("not JSON", "too large (more than 1048576 bytes)", "not a JSON
  // object", "not a regular file", "unreadable").
  static Json stored();
  // Why config.json is there but cannot be read (stored()'s reason); nothing when it
  // is missing or holds a JSON object.
  static std::optional<std::string> unreadable();
  // What the day and the settings say while config.json cannot be read for `why`.
  static std::string unreadableMessage(const std::string& why);

  std::string modelID() const;
  std::optional<std::string> key() const;
  std::string proxyURL() const;
  std::string screenpipeURL() const;
  // Hours the refresh reads back: "90m", "2h", "4", "today"; 3 when absent.
  double windowHours(Date now = Clock::now()) const;
  bool agentMode() const { return agent_mode.value_or(false); }

  // Writes the present fields over those of the file, keeping its other keys (0600).
  // Throws JsonShapeError, and leaves the file as it is, when it cannot be read.
  void save() const;
  static void setApiKey(const std::string& key);
  static void setInvite(const std::string& invite);

  static Config fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Config&) const = default;
};

}  // namespace tidewell
