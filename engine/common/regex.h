// Regex: an ICU regular expression compiled once and shared read-only between
// threads. Positions are UTF-16 offsets into an icu::UnicodeString; the UTF-8
// overloads convert at the edges. Keep instances in function-local statics.
#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell {

class Regex {
 public:
  static constexpr uint32_t kCaseInsensitive = UREGEX_CASE_INSENSITIVE;
  static constexpr uint32_t kMultiline = UREGEX_MULTILINE;
  static constexpr uint32_t kDotAll = UREGEX_DOTALL;

  // A UTF-16 range [start, end); a group that did not take part is {-1, -1}.
  struct Range {
    int32_t start = -1;
    int32_t end = -1;
    bool matched() const { return start >= 0; }
  };
  // groups[0] is the whole match.
  struct Match {
    std::vector<Range> groups;
    int32_t start() const { return groups[0].start; }
    int32_t end() const { return groups[0].end; }
    icu::UnicodeString text(const icu::UnicodeString& in, size_t group = 0) const;
  };

  // Throws std::invalid_argument when the pattern does not compile.
  explicit Regex(std::string_view pattern, uint32_t flags = 0);

  bool contains(const icu::UnicodeString& text) const;
  bool contains(std::string_view utf8) const;
  bool contains(const char* utf8) const { return contains(std::string_view(utf8)); }
  // The whole text matches.
  bool fullMatch(const icu::UnicodeString& text) const;
  bool fullMatch(std::string_view utf8) const;
  bool fullMatch(const char* utf8) const { return fullMatch(std::string_view(utf8)); }

  // First match starting in [from, to) of `text` (to = -1: the end).
  std::optional<Match> first(const icu::UnicodeString& text, int32_t from = 0,
                             int32_t to = -1) const;
  std::vector<Match> all(const icu::UnicodeString& text) const;
  // Where a match may begin: the first such place at or after `from`, or -1.
  using Starts = std::function<int32_t(int32_t from)>;
  // The non-overlapping matches, left to right, trying only the places `starts`
  // names (the text around them stays visible to look-behind). The same result as
  // all() when `starts` misses no place a match can begin; much faster than it
  // when those places are rare and the pattern has no fixed first character.
  std::vector<Match> allAt(const icu::UnicodeString& text, const Starts& starts) const;
  size_t count(const icu::UnicodeString& text) const;

  // Replaces every match; `$1`-style group references work in `replacement`.
  icu::UnicodeString replaceAll(const icu::UnicodeString& text,
                                const icu::UnicodeString& replacement) const;
  std::string replaceAll(std::string_view utf8, std::string_view replacement) const;
  std::string replaceAll(const char* utf8, const char* replacement) const {
    return replaceAll(std::string_view(utf8), std::string_view(replacement));
  }

 private:
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const;
  std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace tidewell
