/*
 * Reads, checks and writes the settings held as one JSON object. Reads go through readStored(),
 * which gives both the raw object and its decoded form; load() hands out the decoded settings and
 * turns a shape error into an EngineError, while stored() and rewrite() let the shape error
 * through. Writes go through rewrite(), which changes the raw object, so that keys Config does not
 * know survive. SettingsWait turns the settings error into a logged wait.
 */
#include "day/config.h"

#include <charconv>
#include <cmath>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "common/text.h"
#include "day/paths.h"

namespace tidewell {
namespace {

// The field trimmed of white space and line breaks; nothing when empty.
std::optional<std::string> trimmed(const std::optional<std::string>& v) {
  // Blank text counts as absent, which is how a blank setting falls back to its default in the
  // accessors below.
  if (!v) return std::nullopt;
  std::string t = Text::trim(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

// The whole text as a finite number (locale-independent), or nothing.
std::optional<double> number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars() stops at the first character it cannot use, so "2x" fails the end test; it also
  // takes "inf" and "nan", which isfinite() refuses.
  if (s.empty() || err != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

namespace {

// The object config.json holds, as one read finds it, and in `settings` what it sets,
// decoded once (an empty object and the defaults when it is missing). Throws
// JsonShapeError saying why it gives no settings.
Json readStored(Files::Version& found, Config& settings) {
  std::optional<Json> j = JsonFile::read(Paths::config(), Bound::kConfigBytes, found);
  if (!j) return Json::object();
  if (!j->is_object()) throw JsonShapeError("not a JSON object");
  try {
    settings = Config::fromJson(*j);
  } catch (const JsonShapeError& e) {
    // Said after the file's name: "… is not valid (agent_mode: expected true or false)".
    throw JsonShapeError(std::string("not valid (") + e.what() + ")");
  }
  // Set only after the object has decoded, so a version that failed a check does not get the mark
  // here.
  found.taken = true;
  return std::move(*j);
}

}  // namespace

Config Config::load() {
  try {
    Files::Version found;
    Config settings;
    readStored(found, settings);
    return settings;
  } catch (const JsonShapeError& e) {
    throw EngineError::settings(unreadableMessage(e.what()));
  }
}

Json Config::stored() {
  Files::Version found;
  Config settings;
  return readStored(found, settings);
}

std::string Config::unreadableMessage(const std::string& why) {
  return "Tidewell can’t read its settings file " + Paths::config().string() + ": " + why +
         ". Until it is fixed or removed, none of your settings is used and none is saved.";
}

std::string Config::modelID() const { return trimmed(model).value_or(kDefaultModel); }
std::optional<std::string> Config::key() const { return trimmed(anthropic_api_key); }
std::string Config::proxyURL() const { return trimmed(proxy_url).value_or(kDefaultProxyURL); }
std::string Config::screenpipeURL() const {
  return trimmed(screenpipe_url).value_or(kDefaultScreenpipeURL);
}

double Config::windowHours(Date now) const {
  std::optional<std::string> text = trimmed(analysis_window);
  if (!text) return 3;
  std::string s = Text::lower(*text);
  if (s == "today") {
    std::string day = Clock::formatter("yyyy-MM-dd").string(now);
    std::optional<Date> midnight = Clock::local(day, "00:00");
    // The window reaches back to local midnight: at 09:30 it is 9.5 hours on a day without a clock
    // change.
    return midnight ? Clock::seconds(now, *midnight) / 3600 : 3;
  }
  double unit = 1;
  // trimmed() never gives empty text, so there is a last character. "90m" is 90 / 60 = 1.5 hours;
  // "2h" and "4" are hours already.
  if (s.back() == 'm') {
    unit = 1.0 / 60;
    s.pop_back();
  } else if (s.back() == 'h') {
    s.pop_back();
  }
  return number(s).value_or(3) * unit;
}

void Config::rewrite(const std::function<void(Json&)>& change, Files::Wait wait,
                     const Files::Log& log) {
  const std::filesystem::path file = Paths::config();
  Files::ensureDir(file.parent_path());
  Files::rewrite(
      file,
      [&](const Files::Turn& turn) {
        Files::Version found;
        // A file that is there but cannot be read is the user's to mend, not to overwrite.
        Config settings;
        // Read inside the callback, which may run more than once, so `change` gets a freshly read
        // object each time and must not count on running once.
        Json merged = readStored(found, settings);
        change(merged);
        return Files::writeOver(turn, found, JsonIO::pretty(merged) + "\n", Bound::kConfigBytes);
      },
      wait, log);
}

void Config::save() const {
  const Json present = toJson();
  rewrite([&](Json& stored) {
    // Only the keys toJson() gives are assigned; the rest of the stored object stays.
    for (const auto& [k, v] : present.items()) stored[k] = v;
  });
}

void Config::setApiKey(const std::string& key) {
  // An otherwise empty Config, so that save() touches this one setting and writes back no values
  // loaded earlier.
  Config c;
  c.anthropic_api_key = Text::trim(key);
  c.save();
}

void Config::setInvite(const std::string& invite) {
  Config c;
  c.invite = Text::trim(invite);
  c.save();
}

std::optional<Config> SettingsWait::read(const std::function<Config()>& load, const LogFn& log,
                                         const std::string& waiting) {
  try {
    Config config = load();
    // Taken after load(), so a slow read holds up no other thread. Clearing said_ lets the same
    // reason be logged again if it comes back later.
    std::lock_guard guard(lock_);
    said_.reset();
    return config;
  } catch (const EngineError& e) {
    if (e.kind() != EngineError::Kind::settings) throw;
    std::lock_guard guard(lock_);
    if (said_ != e.description()) {
      said_ = e.description();
      // Runs with lock_ held, so `log` must not call read() on the same object.
      if (log) log(waiting + e.description());
    }
    return std::nullopt;
  }
}

Config Config::fromJson(const Json& j) {
  JsonIO::object(j, "config");
  Config c;
  c.anthropic_api_key = JsonIO::optional<std::string>(j, "anthropic_api_key");
  c.invite = JsonIO::optional<std::string>(j, "invite");
  c.proxy_url = JsonIO::optional<std::string>(j, "proxy_url");
  c.screenpipe_token = JsonIO::optional<std::string>(j, "screenpipe_token");
  c.screenpipe_url = JsonIO::optional<std::string>(j, "screenpipe_url");
  c.model = JsonIO::optional<std::string>(j, "model");
  c.backend = JsonIO::optional<std::string>(j, "backend");
  c.analysis_window = JsonIO::optional<std::string>(j, "analysis_window");
  c.agent_mode = JsonIO::optional<bool>(j, "agent_mode");
  return c;
}

Json Config::toJson() const {
  // The key names must match those in fromJson(), and a new setting needs a line in both.
  Json j = Json::object();
  JsonIO::put(j, "anthropic_api_key", anthropic_api_key);
  JsonIO::put(j, "invite", invite);
  JsonIO::put(j, "proxy_url", proxy_url);
  JsonIO::put(j, "screenpipe_token", screenpipe_token);
  JsonIO::put(j, "screenpipe_url", screenpipe_url);
  JsonIO::put(j, "model", model);
  JsonIO::put(j, "backend", backend);
  JsonIO::put(j, "analysis_window", analysis_window);
  JsonIO::put(j, "agent_mode", agent_mode);
  return j;
}

}  // namespace tidewell
