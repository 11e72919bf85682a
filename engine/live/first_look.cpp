/*
 * Reads and writes the first look as JSON and derives it from the day file. Reading is forgiving:
 * a bad field falls back on its own and leaves the others in place. look() builds a fresh look
 * from the items, status and stats, and reconciled() uses it to bring an existing look in line
 * with a changed file, carrying over what look() does not derive.
 */
#include "live/first_look.h"

#include <cmath>
#include <limits>

#include "day/today_file.h"
#include "live/first_minute.h"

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

// All or nothing: a moment that lacks one of its four strings is dropped whole.
std::optional<FirstLook::Last> readLast(const Json& obj) {
  auto it = obj.find("last");
  if (it == obj.end() || !it->is_object()) return std::nullopt;
  auto at = lenient<std::string>(*it, "at");
  auto t = lenient<std::string>(*it, "t");
  auto app = lenient<std::string>(*it, "app");
  auto window = lenient<std::string>(*it, "window");
  if (!at || !t || !app || !window) return std::nullopt;
  return FirstLook::Last{*at, *t, *app, *window};
}

bool showsLookAsItIs(const TodayFile& file) {
  return file.items.empty() && (file.status == "analyzing" || file.status == "error");
}

}  // namespace

FirstLook FirstLook::fromJson(const Json& j) {
  FirstLook look;
  // Set before the shape check, so input that is no object still yields a look with a real
  // threshold.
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
  if (last) {
    j["last"] =
        Json{{"at", last->at}, {"t", last->t}, {"app", last->app}, {"window", last->window}};
  }
  return j;
}

namespace FirstMinute {

// Drops the fraction towards zero (12.9 gives 12) and holds values beyond int64_t at its limits,
// because casting such a double is undefined behaviour.
int64_t wholeMinutes(double minutes) {
  using Limits = std::numeric_limits<int64_t>;
  if (std::isnan(minutes)) return 0;
  // 2^63 is the first double past the int64 range.
  if (minutes >= 9223372036854775808.0) return Limits::max();
  if (minutes < -9223372036854775808.0) return Limits::min();
  return static_cast<int64_t>(minutes);
}

std::optional<FirstLook> look(const TodayFile& file, std::optional<FirstLook::Last> last) {
  if (!file.items.empty()) return std::nullopt;
  if (file.status != "warming_up" && file.status != "ok") return std::nullopt;
  FirstLook look;
  // Measured activity outweighs the status: an "ok" file with too few active minutes is still
  // "watching". The status decides when there are no stats.
  bool watching =
      file.stats ? file.stats->active_min < neededMinutes() : file.status == "warming_up";
  look.state = watching ? "watching" : "nothing_open";
  look.needed_min = wholeMinutes(neededMinutes());
  look.widened = isEarlierStretch(file);
  look.last = std::move(last);
  return look;
}

std::optional<FirstLook> reconciled(const std::optional<FirstLook>& current,
                                    const TodayFile& file) {
  if (!current) return std::nullopt;
  if (showsLookAsItIs(file)) return current;
  std::optional<FirstLook> derived = look(file, current->last);
  // look() leaves the apps unset, so without this they would vanish whenever the file changes.
  if (derived) derived->apps = current->apps;
  return derived;
}

}  // namespace FirstMinute
}  // namespace tidewell
