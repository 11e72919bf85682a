/*
 * Turns a model's free-form reply into one JSON value by narrowing the text and parsing what is
 * left. candidate() picks a fenced block or the whole reply, outermost() tries its widest
 * bracketed span, and firstBalanced() then tries objects from left to right. Both go through
 * parse(), so the size bounds and the object-or-array rule hold either way.
 */
#include "llm/json_extract.h"

#include <optional>
#include <string_view>

#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/text.h"
#include "llm/stream_events.h"

namespace tidewell::JSONExtract {
namespace {

constexpr std::string_view kFence = "```";
// Each start may scan to the end of the text, so this caps the work on a reply full of unclosed
// braces.
constexpr int kMaxStarts = 20;

// An object or an array within the bounds of a reply, or nothing.
std::optional<Json> parse(std::string_view text) {
  std::optional<Json> value = JsonIO::tryParse(text, StreamEvents::kEventBounds);
  if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
  return value;
}

std::string removeAll(std::string text, std::string_view what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
  return text;
}

// The first fenced block without its fences (an opening "json" label dropped too),
// or the whole reply when there is none.
std::string candidate(const std::string& reply) {
  size_t open = reply.find(kFence);
  if (open == std::string::npos) return reply;
  size_t close = reply.find(kFence, open + kFence.size());
  if (close == std::string::npos) return reply;
  // The span includes the closing fence, which removeAll() then takes off. With "json{}" between
  // two fences, open is 0 and close is 9, so nine characters are taken and "{}" remains.
  std::string_view block = std::string_view(reply).substr(
      open + kFence.size(), close + kFence.size() - open - kFence.size());
  if (block.starts_with("json")) block.remove_prefix(4);
  return removeAll(std::string(block), kFence);
}

std::optional<Json> outermost(std::string_view text) {
  size_t first = text.find_first_of("{[");
  size_t last = text.find_last_of("}]");
  if (first == std::string_view::npos || last == std::string_view::npos || first >= last) {
    return std::nullopt;
  }
  return parse(text.substr(first, last - first + 1));
}

// Where the object opened at `start` closes, braces inside strings not counted.
std::optional<size_t> balancedEnd(std::string_view text, size_t start) {
  int depth = 0;
  const size_t end = JsonIO::findBracket(text, start, [&](char c) {
    // The brace at `start` raises depth to 1 first: "{{}}" counts 1, 2, 1, 0 and ends at its last
    // brace.
    if (c == '{') ++depth;
    return c == '}' && --depth == 0;
  });
  if (end == std::string_view::npos) return std::nullopt;
  return end;
}

std::optional<Json> firstBalanced(std::string_view text) {
  int tried = 0;
  // Searching again from start + 1 gives an object nested in a broken one its turn. Unclosed
  // starts count towards the cap too.
  for (size_t start = text.find('{'); start != std::string_view::npos && tried < kMaxStarts;
       start = text.find('{', start + 1), ++tried) {
    if (std::optional<size_t> end = balancedEnd(text, start)) {
      if (std::optional<Json> value = parse(text.substr(start, *end - start + 1))) return value;
    }
  }
  return std::nullopt;
}

}  // namespace

Json object(const std::string& reply) {
  std::string text = candidate(reply);
  if (std::optional<Json> value = outermost(text)) return std::move(*value);
  if (std::optional<Json> value = firstBalanced(text)) return std::move(*value);
  throw EngineError::badOutput(Text::prefix(reply, 200));
}

}  // namespace tidewell::JSONExtract
