// The person's own speaker marker, and texts seen growing while being typed.
#include <algorithm>
#include <chrono>

#include "common/regex.h"
#include "common/text.h"
#include "privacy/characters.h"
#include "privacy/message_direction.h"
#include "privacy/message_direction_detail.h"

namespace tidewell::MessageDirection {
namespace {

// Lengths are counted in characters of the normalised text, and both typing limits are inclusive.
constexpr size_t kMinTyped = 12;
constexpr size_t kMaxTyped = 160;
constexpr size_t kOpening = 30;
constexpr size_t kMinOpening = 16;
constexpr size_t kMinContinuation = 4;
constexpr auto kGrowWithin = std::chrono::seconds(90);

struct Row {
  std::string text;
  size_t length;  // characters
  Date at;
};

// What B adds to A, when it is the typing of more words.
bool continues(const Row& a, const Row& b) {
  // The later text must be strictly longer, so a repeated identical row is no typing, and it may
  // follow by 90 seconds at most, that limit included.
  if (a.length >= b.length || b.at < a.at || b.at - a.at > kGrowWithin) return false;
  // The caller has already checked that b starts with a. The prefix is cut by characters, and its
  // byte size then marks where the added text begins.
  const std::string head = Text::prefix(b.text, a.length);
  const std::string rest = Text::trimSpaces(std::string_view(b.text).substr(head.size()));
  auto chars = Characters::split(rest);
  if (chars.size() < kMinContinuation) return false;
  if (!Characters::isLetter(chars[0]) && !Characters::isNumber(chars[0])) return false;
  return !detail::timeLike().contains(rest);
}

// The first words of a grown text, cut back to a word boundary.
std::string opening(const Row& b) {
  std::string first = Text::prefix(b.text, kOpening);
  // A longer text may be cut in mid-word, so the piece after the last space is dropped; a text of
  // 30 characters or fewer is kept whole.
  if (b.length > kOpening) {
    if (size_t space = first.rfind(' '); space != std::string::npos) first.resize(space);
  }
  return first;
}

}  // namespace

bool hasOwnMarker(std::string_view line) {
  static const Regex ownMarker(R"(^\s*(?:you|vous|moi)\s*:\s*\S)", Regex::kCaseInsensitive);
  return ownMarker.contains(line);
}

Typed typed(const std::vector<TextAt>& rows) {
  std::vector<Row> kept;
  for (const auto& r : rows) {
    std::string norm = Text::norm(r.text);
    size_t length = Text::count(norm);
    if (length >= kMinTyped && length <= kMaxTyped) kept.push_back({std::move(norm), length, r.at});
  }
  // Sorting puts every text that starts with a given one directly after it, so the inner loop can
  // stop at the first that does not.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Row& a, const Row& b) { return a.text < b.text; });
  Typed out;
  for (size_t i = 0; i < kept.size(); ++i) {
    const Row& a = kept[i];
    for (size_t j = i + 1; j < kept.size() && kept[j].text.starts_with(a.text); ++j) {
      const Row& b = kept[j];
      if (!continues(a, b)) continue;
      out.partials.insert(a.text);
      std::string first = opening(b);
      // Cutting back to a space can leave very little: a last space after 10 characters gives a
      // 10-character opening, which is not kept because covers() would find it in unrelated lines.
      if (Text::count(first) >= kMinOpening) out.openings.insert(std::move(first));
    }
  }
  return out;
}

// A partial must equal the whole normalised line, while an opening may stand anywhere in it.
bool Typed::covers(std::string_view line) const {
  const std::string norm = Text::norm(line);
  if (partials.contains(norm)) return true;
  return std::any_of(openings.begin(), openings.end(),
                     [&](const std::string& o) { return norm.find(o) != std::string::npos; });
}

}  // namespace tidewell::MessageDirection
