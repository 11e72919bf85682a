/*
 * Derives, reads and writes the view shown while a day has no items. A new look is built from the
 * day file's status and statistics, the apps ranked from the timeline, and a last moment given by
 * the caller. When the day file changes, an existing look is derived again through the same path,
 * with its apps and last moment carried over because no timeline is at hand then. Reading goes key
 * by key, so one bad value costs only its own default.
 */
#include "day/first_look.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "common/json_io.h"
#include "common/text.h"
#include "day/config.h"
#include "day/timeline.h"
#include "day/today_file.h"

namespace tidewell {
namespace {

// The value under `key` read by `Codec<T>`, or nothing when it is missing or ill-typed.
template <class T>
std::optional<T> lenient(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  try {
    return JsonIO::Codec<T>::read(*it);
  } catch (const JsonShapeError&) {
    return std::nullopt;
  }
}

std::optional<FirstLook::Last> readLast(const Json& obj) {
  auto it = obj.find("last");
  if (it == obj.end() || !it->is_object()) return std::nullopt;
  auto at = lenient<std::string>(*it, "at");
  auto t = lenient<std::string>(*it, "t");
  auto app = lenient<std::string>(*it, "app");
  auto window = lenient<std::string>(*it, "window");
  // A last moment is taken whole or not at all: one missing or ill-typed part drops the other
  // three.
  if (!at || !t || !app || !window) return std::nullopt;
  return FirstLook::Last{*at, *t, *app, *window};
}

}  // namespace

FirstLook FirstLook::fromJson(const Json& j) {
  FirstLook look;
  // Set before the shape test, so that even a value that is not an object gives a look with the
  // real threshold and not 0.
  look.needed_min = FirstMinute::wholeMinutes(FirstMinute::neededMinutes());
  if (!j.is_object()) return look;
  look.state = lenient<std::string>(j, "state").value_or(look.state);
  look.needed_min = lenient<int64_t>(j, "needed_min").value_or(look.needed_min);
  look.widened = lenient<bool>(j, "widened").value_or(false);
  look.apps = lenient<std::vector<std::string>>(j, "apps").value_or(std::vector<std::string>{});
  look.last = readLast(j);
  return look;
}

Json FirstLook::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "state", state);
  JsonIO::put(j, "needed_min", needed_min);
  JsonIO::put(j, "widened", widened);
  JsonIO::put(j, "apps", apps);
  // Without a last moment the key is left out, which the reader takes as nothing.
  if (last) {
    j["last"] =
        Json{{"at", last->at}, {"t", last->t}, {"app", last->app}, {"window", last->window}};
  }
  return j;
}

namespace FirstMinute {

double neededMinutes() {
  static const double minutes = Config::coldStartMinutes();
  return minutes;
}

int64_t wholeMinutes(double minutes) {
  using Limits = std::numeric_limits<int64_t>;
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases are
  // settled before the cast. In range, 12.9 gives 12 and -0.5 gives 0.
  if (std::isnan(minutes)) return 0;
  // 2^63 is the first double past the int64 range.
  if (minutes >= 9223372036854775808.0) return Limits::max();
  // The comparison is strict because -2^63 itself fits the integer type.
  if (minutes < -9223372036854775808.0) return Limits::min();
  return static_cast<int64_t>(minutes);
}

bool isOwnApp(std::string_view app) {
  static const std::set<std::string> own = {
      "tidewell",       "screenpipe",    "loginwindow",         "dock",
      "control center", "controlcenter", "notification center", "notificationcenter",
      "windowserver",   "conversation",  "gnome-shell",         "plasmashell"};
  std::string name = Text::lower(app);
  // Removes ".app" wherever it occurs, not just at the end, and searches on from the same
  // position, since the text after it has moved there. "Dock.app" becomes "dock".
  for (size_t at = name.find(".app"); at != std::string::npos; at = name.find(".app", at)) {
    name.erase(at, 4);
  }
  return own.count(name) > 0;
}

std::vector<std::string> apps(const std::optional<Timeline>& timeline, size_t limit) {
  if (!timeline) return {};
  struct Tally {
    std::string name;
    double minutes = 0;
  };
  std::vector<Tally> tallies;  // in order of each app's first counted segment
  std::map<std::string, size_t> index;
  for (const Timeline::Segment& segment : timeline->segments) {
    std::string name = Text::trim(segment.app);
    if (name.empty() || isOwnApp(name)) continue;
    if (segment.privateNote && segment.privateNote->starts_with("content withheld:")) continue;
    // The map holds each app's position in the tallies: a new name gets the current size, which is
    // where the next line appends it. Names are trimmed first, so " Mail" and "Mail" share one
    // tally.
    auto [it, added] = index.try_emplace(name, tallies.size());
    if (added) tallies.push_back({name});
    tallies[it->second].minutes += segment.activeMin;
  }
  std::stable_sort(tallies.begin(), tallies.end(),
                   [](const Tally& a, const Tally& b) { return a.minutes > b.minutes; });
  std::vector<std::string> names;
  for (size_t i = 0; i < tallies.size() && i < limit; ++i) names.push_back(tallies[i].name);
  return names;
}

bool keepsLookAsItIs(const TodayFile& file) {
  return file.items.empty() && (file.status == "analyzing" || file.status == "error");
}

std::optional<FirstLook> look(const TodayFile& file, const std::optional<Timeline>& timeline,
                              std::optional<FirstLook::Last> last) {
  if (!file.items.empty()) return std::nullopt;
  if (file.status != "warming_up" && file.status != "ok") return std::nullopt;
  FirstLook look;
  // Statistics outrank the status: with a threshold of 10, a file of 4 active minutes is still
  // watching even if its status is "ok". Without statistics, only "warming_up" counts as watching.
  bool watching =
      file.stats ? file.stats->active_min < neededMinutes() : file.status == "warming_up";
  look.state = watching ? "watching" : "nothing_open";
  look.needed_min = wholeMinutes(neededMinutes());
  look.widened = isEarlierStretch(file);
  look.apps = apps(timeline, 3);
  look.last = std::move(last);
  return look;
}

std::optional<FirstLook> reconciled(const std::optional<FirstLook>& current,
                                    const TodayFile& file) {
  if (!current) return std::nullopt;
  if (keepsLookAsItIs(file)) return current;
  std::optional<FirstLook> derived = look(file, std::nullopt, current->last);
  // The look was derived without a timeline and so has no apps; the earlier ones are put back.
  if (derived) derived->apps = current->apps;
  return derived;
}

bool isEarlierStretch(const TodayFile& file) {
  const std::vector<std::string>& window = file.source.window;
  if (window.empty()) return false;
  std::optional<Date> end = Clock::parse(window.back());
  std::optional<Date> generated = Clock::parse(file.generated_at);
  // A time that does not parse gives false. A window ending at 10:00 and a file generated at 10:25
  // are 1500 s apart, which is true; at 10:20 the gap is exactly 1200 s, which is not.
  return end && generated && Clock::seconds(*generated, *end) > 1200;
}

}  // namespace FirstMinute
}  // namespace tidewell
