/*
 * Compiles a pattern once and answers searches by building a new ICU matcher from it for each
 * call, so the mutable match state is never shared between calls. Results are copied out as UTF-16
 * offsets, which are meaningful only against the very text that was searched. The UTF-8 overloads
 * convert their input and then run the UTF-16 ones.
 */
#include "common/regex.h"

#include <algorithm>
#include <stdexcept>

#include "common/text.h"

namespace tidewell {
namespace {

// Needs a matcher whose last attempt succeeded. The bound is inclusive because groupCount() leaves
// out group 0, the whole match.
Regex::Match matchOf(const icu::RegexMatcher& m) {
  UErrorCode status = U_ZERO_ERROR;
  Regex::Match out;
  for (int32_t g = 0; g <= m.groupCount(); ++g) {
    out.groups.push_back({m.start(g, status), m.end(g, status)});
  }
  return out;
}

}  // namespace

icu::UnicodeString Regex::Match::text(const icu::UnicodeString& in, size_t group) const {
  // An unmatched group and a group number out of range both give an empty string, just as a group
  // that matched nothing does; matched() tells them apart.
  if (group >= groups.size() || !groups[group].matched()) return {};
  return in.tempSubStringBetween(groups[group].start, groups[group].end);
}

Regex::Regex(std::string_view pattern, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  pattern_.reset(icu::RegexPattern::compile(Text::toUnicode(pattern), flags, parseError, status));
  if (U_FAILURE(status) || !pattern_) {
    throw std::invalid_argument("bad regular expression: " + std::string(pattern));
  }
}

// The matcher refers to `text` without copying it, so the text must stay alive and unchanged while
// the matcher is in use.
std::unique_ptr<icu::RegexMatcher> Regex::matcher(const icu::UnicodeString& text) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
  if (U_FAILURE(status)) throw std::runtime_error("regular expression matcher failed");
  return m;
}

bool Regex::contains(const icu::UnicodeString& text) const {
  UErrorCode status = U_ZERO_ERROR;
  return matcher(text)->find(0, status) && U_SUCCESS(status);
}

bool Regex::contains(std::string_view utf8) const { return contains(Text::toUnicode(utf8)); }

bool Regex::fullMatch(const icu::UnicodeString& text) const {
  UErrorCode status = U_ZERO_ERROR;
  return matcher(text)->matches(status) && U_SUCCESS(status);
}

bool Regex::fullMatch(std::string_view utf8) const { return fullMatch(Text::toUnicode(utf8)); }

std::optional<Regex::Match> Regex::first(const icu::UnicodeString& text, int32_t from,
                                         int32_t to) const {
  UErrorCode status = U_ZERO_ERROR;
  auto m = matcher(text);
  if (to < 0 || to > text.length()) to = text.length();
  if (from < 0 || from > to) return std::nullopt;
  m->region(from, to, status);
  // Look-behind and look-ahead may read past the region, and "^" and "$" do not treat its edges as
  // the ends of the text. The match itself must still end by `to`.
  m->useTransparentBounds(true);
  m->useAnchoringBounds(false);
  if (U_FAILURE(status) || !m->find()) return std::nullopt;
  return matchOf(*m);
}

std::vector<Regex::Match> Regex::all(const icu::UnicodeString& text) const {
  std::vector<Match> out;
  auto m = matcher(text);
  while (m->find()) out.push_back(matchOf(*m));
  return out;
}

std::vector<Regex::Match> Regex::allAt(const icu::UnicodeString& text, const Starts& starts) const {
  std::vector<Match> out;
  UErrorCode status = U_ZERO_ERROR;
  auto m = matcher(text);
  int32_t from = 0;
  for (int32_t pos = starts(0); pos >= from && pos <= text.length(); pos = starts(from)) {
    m->region(pos, text.length(), status);
    m->useTransparentBounds(true);
    m->useAnchoringBounds(false);
    bool found = m->lookingAt(status);
    if (U_FAILURE(status)) break;
    // Moving on by at least one unit ends the loop even after a failed try or an empty match. A
    // match over [3, 9) sets 4 here, then 9 below, so the next one cannot overlap it.
    from = pos + 1;
    if (!found) continue;
    out.push_back(matchOf(*m));
    from = std::max(from, out.back().end());
  }
  return out;
}

size_t Regex::count(const icu::UnicodeString& text) const {
  size_t n = 0;
  auto m = matcher(text);
  while (m->find()) ++n;
  return n;
}

icu::UnicodeString Regex::replaceAll(const icu::UnicodeString& text,
                                     const icu::UnicodeString& replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = matcher(text)->replaceAll(replacement, status);
  // A replacement ICU rejects, such as one naming a group the pattern lacks, gives the text back
  // unchanged.
  return U_SUCCESS(status) ? out : text;
}

std::string Regex::replaceAll(std::string_view utf8, std::string_view replacement) const {
  return Text::toUtf8(replaceAll(Text::toUnicode(utf8), Text::toUnicode(replacement)));
}

}  // namespace tidewell
