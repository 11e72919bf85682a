// JsonIO: strict reading and plain writing of JSON records.
//
// Reading: a missing, null or wrong-typed required key fails the whole read; a
// missing or null optional key is absent; a wrong-typed optional key fails; unknown
// keys are ignored; integers take whole numbers only (2.0 yes, 2.5 no); booleans
// take only true/false. Writing leaves absent optionals out, never null.
//
// A record type T takes part by providing `static T fromJson(const Json&)` and
// `Json toJson() const`.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.h"

// The JSON library's functions are compiled once, in json_io.cpp, instead of again in
// every source that reads or writes JSON.
extern template class nlohmann::basic_json<>;

namespace tidewell {

// A JSON text that does not have the shape its record requires.
class JsonShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A JSON text from outside longer, or holding more values, than its source may send.
class JsonTooLarge : public JsonShapeError {
 public:
  using JsonShapeError::JsonShapeError;
};

namespace JsonIO {

template <class T>
struct Codec {
  static T read(const Json& j) { return T::fromJson(j); }
  static Json write(const T& v) { return v.toJson(); }
};

template <>
struct Codec<std::string> {
  static std::string read(const Json& j);
  static Json write(const std::string& v) { return v; }
};

template <>
struct Codec<int64_t> {
  static int64_t read(const Json& j);
  static Json write(int64_t v) { return v; }
};

template <>
struct Codec<double> {
  static double read(const Json& j);
  static Json write(double v);
};

template <>
struct Codec<bool> {
  static bool read(const Json& j);
  static Json write(bool v) { return v; }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> read(const Json& j) {
    return readEach(j, [](const Json&) {});
  }
  // read(), letting the JSON of each element go once it is read: a long list's JSON and
  // its records are not both whole at once.
  static std::vector<T> take(Json& j) {
    return readEach(j, [](Json& e) { e = nullptr; });
  }
  static Json write(const std::vector<T>& v) {
    Json out = Json::array();
    for (const T& e : v) out.push_back(Codec<T>::write(e));
    return out;
  }

 private:
  template <class J, class After>
  static std::vector<T> readEach(J& j, After after) {
    if (!j.is_array()) throw JsonShapeError("expected a list");
    std::vector<T> out;
    out.reserve(j.size());
    for (auto& e : j) {
      out.push_back(Codec<T>::read(e));
      after(e);
    }
    return out;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static std::map<std::string, T> read(const Json& j) {
    if (!j.is_object()) throw JsonShapeError("expected an object");
    std::map<std::string, T> out;
    for (auto it = j.begin(); it != j.end(); ++it)
      out.emplace(it.key(), Codec<T>::read(it.value()));
    return out;
  }
  static Json write(const std::map<std::string, T>& v) {
    Json out = Json::object();
    for (const auto& [k, e] : v) out[k] = Codec<T>::write(e);
    return out;
  }
};

// Checks that `j` is an object; `what` names it in the error.
const Json& object(const Json& j, std::string_view what);

// Wraps a codec failure with the key it happened under.
[[noreturn]] void rethrowAt(std::string_view key, const std::exception& e);

// What `read` makes of the value of `key` in `obj`; throws JsonShapeError when it is
// missing or null, and what `read` throws under the key.
template <class J, class Read>
auto readAt(J& obj, std::string_view key, Read read) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    throw JsonShapeError("missing key \"" + std::string(key) + "\"");
  }
  try {
    return read(*it);
  } catch (const std::exception& e) {
    rethrowAt(key, e);
  }
}

template <class T>
T required(const Json& obj, std::string_view key) {
  return readAt(obj, key, [](const Json& j) { return Codec<T>::read(j); });
}

// required(), reading the value with Codec<T>::take: what it has read of it is let go.
template <class T>
T requiredTaken(Json& obj, std::string_view key) {
  return readAt(obj, key, [](Json& j) { return Codec<T>::take(j); });
}

template <class T>
std::optional<T> optional(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  try {
    return Codec<T>::read(*it);
  } catch (const std::exception& e) {
    rethrowAt(key, e);
  }
}

template <class T>
void put(Json& obj, const char* key, const T& value) {
  obj[key] = Codec<T>::write(value);
}

template <class T>
void put(Json& obj, const char* key, const std::optional<T>& value) {
  if (value) obj[key] = Codec<T>::write(*value);
}

// A JSON number holding a whole number within 64 bits (an integer, or a float without
// a fraction); nothing for anything else.
std::optional<int64_t> wholeNumber(const Json& j);

// The text under `key` of an object, or `fallback` when it is missing or not text.
std::string stringOr(const Json& object, std::string_view key, std::string fallback = {});
// The text under `key` of an object; none when it is missing or not text.
std::optional<std::string> optionalString(const Json& object, std::string_view key);

// Calls `bracket(c)` for each "[", "{", "]" and "}" of a JSON text from `from` on
// that stands outside its strings (escaped quotes honoured), until it returns true;
// returns that position, or npos when it never does. Keeps no stack, so any length
// and depth is safe to walk.
template <class Bracket>
size_t findBracket(std::string_view text, size_t from, Bracket&& bracket) {
  bool inString = false, escaped = false;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if ((c == '[' || c == '{' || c == ']' || c == '}') && bracket(c)) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Parses a JSON text that came from outside (a file, a reply, a page); throws
// JsonShapeError when it is not JSON, nests deeper than Bound::kJsonDepth, or passes its
// bounds (JsonTooLarge). A text is refused as soon as it passes a bound, before the
// rest of it is read. Every reader of outside JSON goes through here with the bounds
// of its source.
Json parse(std::string_view text, Bounds bounds);

// The reason parse() gives for a text that is not JSON at all.
inline constexpr const char* kNotJson = "not JSON";

// parse(), or nothing when it fails; `error`, when given, receives the reason.
std::optional<Json> tryParse(std::string_view text, Bounds bounds, std::string* error = nullptr);

// Whether parse() would take `text`, found without building its value.
bool accepts(std::string_view text, Bounds bounds);

// Reads a record from a JSON text with parse()'s bounds; throws JsonShapeError.
template <class T>
T decode(std::string_view text, Bounds bounds) {
  return Codec<T>::read(parse(text, bounds));
}

// Pretty-printed (two spaces), keys sorted, "/" left plain, invalid UTF-8 repaired.
std::string pretty(const Json& j);
// One line, keys sorted, invalid UTF-8 repaired.
std::string compact(const Json& j);
// `j` on one line, keys sorted, at the end of `out`: written there, not into a text of
// its own first (a value of megabytes is not copied again). Every character past ASCII
// is a \u escape, so that the text holds one byte a character wherever it goes. Throws
// Json::exception on a text that is not UTF-8.
void appendAscii(std::string& out, const Json& j);

}  // namespace JsonIO
}  // namespace tidewell
