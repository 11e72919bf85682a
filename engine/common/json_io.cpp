/*
 * Parses JSON from outside within limits, converts single values strictly, and writes JSON text.
 * parse() and accepts() both check the length first, then send the library's parse events through
 * a BoundedReader; they differ only in the handler behind it, which builds the value or merely
 * checks it. Failures in reading surface as JsonShapeError, whose message gains a key at each
 * level it passes through rethrowAt().
 */
#include "common/json_io.h"

#include <cmath>
#include <limits>

#include "common/bounds.h"

// The one instantiation that the header's `extern template` relies on; without it the sources that
// include the header would not link.
template class nlohmann::basic_json<>;

namespace tidewell::JsonIO {
namespace {

// Reads a JSON text event by event into `Inner`, which builds its value or only checks
// it, and stops at the first value past `maxValues` or level past Bound::kJsonDepth: a
// text past its bounds costs no more than its first `maxValues` values.
template <class Inner>
class BoundedReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Keeps a reference, so `inner` must outlive the reader.
  BoundedReader(Inner& inner, size_t maxValues) : inner_(inner), maxValues_(maxValues) {}

  // In each event the limit is tested before `inner_` is called, so the value past it is never
  // built; returning false stops the parser.
  bool null() { return counted() && inner_.null(); }
  bool boolean(bool v) { return counted() && inner_.boolean(v); }
  bool number_integer(number_integer_t v) { return counted() && inner_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return counted() && inner_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) {
    return counted() && inner_.number_float(v, s);
  }
  bool string(string_t& v) { return counted() && inner_.string(v); }
  bool binary(binary_t& v) { return counted() && inner_.binary(v); }
  bool start_object(std::size_t n) { return opened() && inner_.start_object(n); }
  // A key is no value of its own: {"a":1} counts two, the object and the number.
  bool key(string_t& k) { return inner_.key(k); }
  bool end_object() { return closed() && inner_.end_object(); }
  bool start_array(std::size_t n) { return opened() && inner_.start_array(n); }
  bool end_array() { return closed() && inner_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
    return inner_.parse_error(at, token, e);
  }

  // Reads `text`; throws JsonShapeError with the reason when it stops early.
  void read(std::string_view text) {
    // False stands for a limit passed or for bad syntax, and the state left behind tells which.
    if (Json::sax_parse(text, this)) return;
    if (tooMany_)
      throw JsonTooLarge("too large (more than " + std::to_string(maxValues_) + " values)");
    if (depth_ > Bound::kJsonDepth) {
      throw JsonShapeError("nested deeper than " + std::to_string(Bound::kJsonDepth) + " levels");
    }
    throw JsonShapeError(kNotJson);
  }

 private:
  bool counted() {
    // Exactly `maxValues_` values pass. With a limit of 2, [1] fits, as the array counts too, and
    // [1,2] stops at the 2.
    tooMany_ = values_ == maxValues_;
    values_ += !tooMany_;
    return !tooMany_;
  }
  // A level too deep stops before counted(), leaving `tooMany_` false so that read() reports the
  // depth.
  bool opened() { return ++depth_ <= Bound::kJsonDepth && counted(); }
  bool closed() {
    --depth_;
    return true;
  }

  Inner& inner_;
  size_t maxValues_;
  size_t values_ = 0;
  bool tooMany_ = false;
  int depth_ = 0;
};

// Throws JsonTooLarge when `text` is longer than `maxBytes`.
void checkSize(std::string_view text, size_t maxBytes) {
  if (text.size() > maxBytes) {
    // Readers stop one byte past the limit, so the text's size says only that it is over.
    throw JsonTooLarge("too large (more than " + std::to_string(maxBytes) + " bytes)");
  }
}

}  // namespace

std::string Codec<std::string>::read(const Json& j) {
  if (!j.is_string()) throw JsonShapeError("expected a text");
  return j.get<std::string>();
}

std::optional<int64_t> wholeNumber(const Json& j) {
  // Tested first because is_number_integer() is true for unsigned numbers as well, and one above
  // the int64 maximum must be refused, not wrapped.
  if (j.is_number_unsigned()) {
    const uint64_t u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (j.is_number_integer()) return j.get<int64_t>();
  if (!j.is_number_float()) return std::nullopt;
  // 2.0 gives 2 and 2.5 gives nothing. The range is checked before the cast, which is undefined
  // for a double outside int64; -2^63 itself fits.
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

// JSON has no NaN or infinity: the library would write null, which required() then reads as a
// missing key.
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
  // Each level puts its key in front, so a nested failure reads like "outer: inner: expected a
  // number".
  throw JsonShapeError(std::string(key) + ": " + e.what());
}

std::string stringOr(const Json& object, std::string_view key, std::string fallback) {
  // find() gives end() on a value that is no object, so that case takes the fallback too.
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json parse(std::string_view text, Bounds bounds) {
  checkSize(text, bounds.bytes);
  Json value;
  // `false` turns off the builder's exceptions, so a syntax error ends the parse and read() throws
  // its own reason.
  nlohmann::detail::json_sax_dom_parser<Json> builder(value, false);
  BoundedReader(builder, bounds.values).read(text);
  return value;
}

std::optional<Json> tryParse(std::string_view text, Bounds bounds, std::string* error) {
  try {
    return parse(text, bounds);
  } catch (const JsonShapeError& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

bool accepts(std::string_view text, Bounds bounds) {
  try {
    checkSize(text, bounds.bytes);
    nlohmann::detail::json_sax_acceptor<Json> checker;
    BoundedReader(checker, bounds.values).read(text);
    return true;
  } catch (const JsonShapeError&) {
    return false;
  }
}

// The `replace` handler puts U+FFFD for invalid bytes, where the default one would throw.
std::string pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string compact(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendAscii(std::string& out, const Json& j) {
  // The serializer keeps its strict default here. If it throws, `out` may already hold the
  // beginning of the text.
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ');
  writer.dump(j, false, true, 0);
}

}  // namespace tidewell::JsonIO
