/*
 * Checks a text for durations, then all-day phrases, then clock times, and returns the label of
 * the first one the quotes do not bear out, or nothing. Durations and clock times pass when their
 * normalised form occurs inside a normalised quote; with no quotes, each one found is reported.
 */
#include <algorithm>

#include "common/regex.h"
#include "common/text.h"
#include "detector/proposal_checks.h"

namespace tidewell {
namespace {

const char* const kDuration = "duration claim in say";
const char* const kClock = "clock time in say";

const Regex& durationPattern() {
  static const Regex pattern(
      R"(\b(?:for|over|during|spent|spending|worked|working|took|lasted|pendant|depuis)\s+(?:about |around |nearly |almost |roughly |approximately |more than |at least |the last |the past )?(?:(?:half an? |a few |an? |one |two |three |four |five |six |seven |eight |nine |ten |several |few |un |une |deux |trois |quelques |demi )|\d+(?:[.,]\d+)? ?)(?:hours?|hrs?|h|minutes?|mins?|seconds?|secs?|heures?)\b)",
      Regex::kCaseInsensitive);
  return pattern;
}

const Regex& allDayPattern() {
  static const Regex pattern(
      R"(\ball (?:afternoon|morning|day|evening|night)\b|\bthe whole (?:afternoon|morning|day|evening)\b|\btoute la (?:journée|matinée|soirée)\b)",
      Regex::kCaseInsensitive);
  return pattern;
}

// Hours take minutes after ":" or "h", as in 14:30 or 9h05, or else am or pm, as in 9 pm; a bare
// 14h does not match.
const Regex& clockPattern() {
  static const Regex pattern(
      R"(\b(?:[01]?\d|2[0-3])[:h][0-5]\d\b|\b(?:1[0-2]|0?[1-9]) ?(?:am|pm)\b)",
      Regex::kCaseInsensitive);
  return pattern;
}

const Regex& leadingWord() {
  static const Regex pattern(R"(^[a-zé]+\s+)", Regex::kCaseInsensitive);
  return pattern;
}

}  // namespace

std::optional<std::string> ProposalChecks::measuredClaim(std::string_view say,
                                                         const std::vector<std::string>& quotes) {
  std::vector<std::string> normalised;
  for (const std::string& q : quotes) normalised.push_back(Text::norm(q));
  auto quoted = [&](const icu::UnicodeString& piece) {
    const std::string form = Text::norm(Text::toUtf8(piece));
    return std::any_of(normalised.begin(), normalised.end(),
                       [&](const std::string& q) { return q.find(form) != std::string::npos; });
  };
  const icu::UnicodeString text = Text::toUnicode(say);
  for (const Regex::Match& m : durationPattern().all(text)) {
    // The lead-in word is needed to match but is not part of the measure: "worked two hours" is
    // looked up as "two hours". Only that one word goes, so "for about 2 hours" keeps its "about".
    icu::UnicodeString claim = m.text(text);
    if (auto lead = leadingWord().first(claim))
      claim.remove(lead->start(), lead->end() - lead->start());
    if (!quoted(claim)) return kDuration;
  }
  // These phrases are reported whatever the quotes say.
  if (allDayPattern().contains(text)) return kDuration;
  for (const Regex::Match& m : clockPattern().all(text)) {
    if (!quoted(m.text(text))) return kClock;
  }
  return std::nullopt;
}

}  // namespace tidewell
