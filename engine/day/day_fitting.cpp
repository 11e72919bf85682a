#include "day/day_fitting.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace tidewell::DayFitting {
namespace {

// The keys of the texts a cut may shorten, wherever they stand in the day.
bool isText(std::string_view key) {
  static const std::set<std::string_view> keys = {
      "detail", "markdown", "message", "note", "out",  "preview", "prompt", "quote",
      "say",    "step",     "summary", "tail", "text", "title",   "what",   "why"};
  return keys.count(key) > 0;
}

constexpr std::string_view kMarkStart = "… [";

// The mark ending a text of which `characters` were cut.
std::string mark(size_t characters) {
  return std::string(kMarkStart) + std::to_string(characters) +
         (characters == 1 ? " character" : " characters") + " cut to fit the day file]";
}

// The characters earlier cuts left out of `text`, whose mark is then taken off; 0 for a
// text without one.
size_t takeMark(std::string& text) {
  if (text.empty() || text.back() != ']') return 0;
  const size_t at = text.rfind(kMarkStart);
  if (at == std::string::npos) return 0;
  size_t characters = 0;
  const char* digits = text.data() + at + kMarkStart.size();
  if (std::from_chars(digits, text.data() + text.size(), characters).ec != std::errc() ||
      std::string_view(text).substr(at) != mark(characters))
    return 0;
  text.resize(at);
  return characters;
}

// `text` cut to at most `most` bytes, its mark included; the characters this cut left out.
size_t cut(std::string& text, size_t most) {
  const size_t earlier = takeMark(text);
  // The characters left out are at most their bytes: the mark takes no more room than this.
  const Text::Cut at = Text::cutWithin(text, most - mark(earlier + text.size()).size());
  text.resize(at.bytes);
  text += mark(earlier + at.restCharacters);
  return at.restCharacters;
}

// The values a reader counts: every scalar, array and object (not the keys).
size_t values(const Json& j) {
  size_t n = 1;
  if (j.is_structured())
    for (const Json& child : j) n += values(child);
  return n;
}

void collectTexts(Json& j, std::vector<std::string*>& out) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it->is_string() && isText(it.key())) {
        out.push_back(it->get_ptr<std::string*>());
      } else {
        collectTexts(*it, out);
      }
    }
  } else if (j.is_array()) {
    for (Json& child : j) collectTexts(child, out);
  }
}

// The most bytes a text may keep so that cutting each longer one to it takes `over` bytes
// off in all; nothing when cutting every text to its mark would not.
std::optional<size_t> level(std::vector<size_t> lengths, size_t over) {
  static const size_t markRoom = mark(std::numeric_limits<size_t>::max()).size();
  std::sort(lengths.rbegin(), lengths.rend());
  size_t longest = 0;  // the bytes of the texts longer than the level
  for (size_t k = 0; k < lengths.size(); ++k) {
    longest += lengths[k];
    const size_t next = k + 1 < lengths.size() ? lengths[k + 1] : 0;
    if (longest < over) continue;
    // The first k + 1 texts, each cut to the level, lose `over` at least.
    const size_t most = (longest - over) / (k + 1);
    if (most >= next) return most >= markRoom ? std::optional(most) : std::nullopt;
  }
  return std::nullopt;
}

std::string oneLine(const Json& day) { return JsonIO::compact(day) + "\n"; }

}  // namespace

std::string indented(const Json& day) { return JsonIO::pretty(day) + "\n"; }

Fitted fit(Json& day, JsonIO::Bounds bounds) {
  Fitted out{indented(day)};
  // Indented, each value starts a line of its own: only a day of more lines than the
  // values allowed has its values counted.
  if (static_cast<size_t>(std::count(out.bytes.begin(), out.bytes.end(), '\n')) > bounds.values &&
      values(day) > bounds.values)
    throw JsonTooLarge("too large (more than " + std::to_string(bounds.values) + " values)");
  if (out.bytes.size() <= bounds.bytes) return out;
  out.bytes = oneLine(day);
  if (out.bytes.size() <= bounds.bytes) return out;
  std::vector<std::string*> texts;
  collectTexts(day, texts);
  std::vector<size_t> lengths;
  for (const std::string* text : texts) lengths.push_back(text->size());
  const JsonTooLarge tooLarge("too large (more than " + std::to_string(bounds.bytes) + " bytes)");
  const std::optional<size_t> most = level(lengths, out.bytes.size() - bounds.bytes);
  if (!most) throw tooLarge;
  for (std::string* text : texts) {
    if (text->size() <= *most) continue;
    out.charactersCut += cut(*text, *most);
    ++out.textsCut;
  }
  // Each text lost at least what its cut took off its bytes (its escapes in JSON, more).
  out.bytes = oneLine(day);
  if (out.bytes.size() > bounds.bytes) throw tooLarge;
  return out;
}

}  // namespace tidewell::DayFitting
