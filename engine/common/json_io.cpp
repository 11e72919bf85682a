#include "common/json_io.h"

#include <cmath>
#include <limits>

namespace tidewell::JsonIO {
namespace {

// Whether the brackets outside strings nest deeper than `limit` anywhere in `text`.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  return findBracket(text, 0, [&](char c) {
           depth += c == '[' || c == '{' ? 1 : -1;
           return depth > limit;
         }) != std::string_view::npos;
}

// Throws JsonShapeError when `text` is longer than `maxBytes` or nests too deep.
void checkBounds(std::string_view text, size_t maxBytes) {
  if (text.size() > maxBytes) {
    // Readers stop one byte past the limit, so the text's size says only that it is over.
    throw JsonShapeError("too large (more than " + std::to_string(maxBytes) + " bytes)");
  }
  if (nestsDeeperThan(text, kMaxDepth)) {
    throw JsonShapeError("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }
}

}  // namespace

std::string Codec<std::string>::read(const Json& j) {
  if (!j.is_string()) throw JsonShapeError("expected a text");
  return j.get<std::string>();
}

std::optional<int64_t> wholeNumber(const Json& j) {
  if (j.is_number_unsigned()) {
    const uint64_t u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (j.is_number_integer()) return j.get<int64_t>();
  if (!j.is_number_float()) return std::nullopt;
  const double d = j.get<double>();
  // 2^63 is the first whole double beyond int64.
  if (!std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0 ||
      d >= 9223372036854775808.0)
    return std::nullopt;
  return static_cast<int64_t>(d);
}

int64_t Codec<int64_t>::read(const Json& j) {
  if (const auto n = wholeNumber(j)) return *n;
  throw JsonShapeError(j.is_number() ? "expected a whole number within 64 bits"
                                     : "expected an integer");
}

double Codec<double>::read(const Json& j) {
  if (!j.is_number()) throw JsonShapeError("expected a number");
  return j.get<double>();
}

Json Codec<double>::write(double v) { return std::isfinite(v) ? Json(v) : Json(0.0); }

bool Codec<bool>::read(const Json& j) {
  if (!j.is_boolean()) throw JsonShapeError("expected true or false");
  return j.get<bool>();
}

const Json& object(const Json& j, std::string_view what) {
  if (!j.is_object()) throw JsonShapeError(std::string(what) + ": expected an object");
  return j;
}

void rethrowAt(std::string_view key, const std::exception& e) {
  throw JsonShapeError(std::string(key) + ": " + e.what());
}

std::string stringOr(const Json& object, std::string_view key, std::string fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json parse(std::string_view text, size_t maxBytes) {
  checkBounds(text, maxBytes);
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) throw JsonShapeError(kNotJson);
  return j;
}

std::optional<Json> tryParse(std::string_view text, size_t maxBytes, std::string* error) {
  try {
    return parse(text, maxBytes);
  } catch (const JsonShapeError& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

bool accepts(std::string_view text, size_t maxBytes) {
  return text.size() <= maxBytes && !nestsDeeperThan(text, kMaxDepth) && Json::accept(text);
}

std::string pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string compact(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tidewell::JsonIO
