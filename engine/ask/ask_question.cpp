/*
 * Turns a question into a search plan with word lists, patterns and calendar arithmetic, and cuts
 * excerpts around the terms found. plan joins the parts: the period from range, the terms from
 * keywords and the language from isFrench, with searches for a named site put ahead of the terms.
 * Apart from the accent test of isFrench, words are compared in folded form, so the word tables
 * hold unaccented lower-case spellings. snippet serves captured text instead and places its
 * keyword with findFolded, counting in user-perceived characters.
 */
#include "ask/ask_question.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include "common/regex.h"
#include "common/secrets.h"
#include "common/text.h"
#include "search/ask_heuristics.h"

namespace tidewell::AskHeuristics {

namespace {

// Spaces stand for word borders: " la " needs the whole word, while " quel" also meets "quelle".
// isFrench pads the question with a space at both ends so that its first and last words can match.
const char* const kFrenchMarkers[] = {
    " qui ",  " quoi ",    " quel",  " qu'",      " j'ai ",     " est-ce",  " le ",
    " la ",   " les ",     " des ",  " mon ",     " ma ",       " hier ",   " mardi",
    " lundi", " mercredi", " jeudi", " vendredi", " personne ", " cherche", " fait "};

// The row number equals tm_wday, Sunday being 0; weekdayBack computes with it, so the rows must
// keep this order.
const std::pair<const char*, const char*> kWeekdays[] = {
    {"dimanche", "sunday"},    {"lundi", "monday"},   {"mardi", "tuesday"},
    {"mercredi", "wednesday"}, {"jeudi", "thursday"}, {"vendredi", "friday"},
    {"samedi", "saturday"}};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view p) { return contains(text, p); });
}

struct tm localTime(Date date) {
  ::tzset();
  const time_t t = std::chrono::system_clock::to_time_t(date);
  struct tm local {};
  ::localtime_r(&t, &local);
  return local;
}

Date fromLocal(struct tm local) {
  // -1 lets mktime decide whether summer time applies on the target day; the flag copied from
  // `now` could shift the result by an hour across a clock change. mktime also normalises the day:
  // 2 May less 5 gives day -3, which becomes 27 April.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(::mktime(&local));
}

// D(k): the start of the local day k calendar days before the one holding `now`.
Date dayStart(Date now, int k) {
  struct tm local = localTime(now);
  local.tm_mday -= k;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  return fromLocal(local);
}

// `now` moved back by k calendar days, keeping its time of day.
Date daysBack(Date now, int k) {
  const Date whole =
      std::chrono::system_clock::from_time_t(std::chrono::system_clock::to_time_t(now));
  struct tm local = localTime(now);
  local.tm_mday -= k;
  return fromLocal(local) + (now - whole);
}

// The end is the following midnight but not later than `now`: with k = 0 the day stops at `now`,
// with k = 2 at the midnight that begins yesterday.
Period singleDay(Date now, int k) {
  return {dayStart(now, k), std::min(dayStart(now, k - 1), now), true};
}

// The number of a relative-days phrase, held within 0…30; 1 when unreadable.
int relativeDays(const std::string& matched) {
  const auto n = numberIn(matched);
  return n ? static_cast<int>(std::clamp<int64_t>(*n, 0, 30)) : 1;
}

// The weekday names as whole words: French then English, Sunday first.
const std::vector<Regex>& weekdayWords() {
  static const std::vector<Regex> words = [] {
    std::vector<Regex> out;
    for (const auto& [fr, en] : kWeekdays) {
      out.emplace_back(std::string("\\b") + fr + "\\b");
      out.emplace_back(std::string("\\b") + en + "\\b");
    }
    return out;
  }();
  return words;
}

std::optional<int> weekdayBack(const std::string& folded, Date now) {
  const int w = localTime(now).tm_wday + 1;
  const icu::UnicodeString u = Text::toUnicode(folded);
  for (int i = 0; i < 7; ++i) {
    for (int lang = 0; lang < 2; ++lang) {
      if (!weekdayWords()[2 * i + lang].contains(u)) continue;
      // Days since that weekday last came. On a Wednesday (3), "monday" (1) gives (3 - 1 + 7) % 7
      // = 2 and "friday" (5) gives 5. Today's own weekday gives 0, meaning today, unless "last" or
      // "dernier" turns it into a week ago.
      int b = ((w - 1) - i + 7) % 7;
      if (b == 0 && containsAny(folded, {"dernier", "last"})) b = 7;
      return b;
    }
  }
  return std::nullopt;
}

// '-', '.' and '@' count as parts of a word so that e-mail addresses, "x.com" and hyphenated names
// stay in one piece.
bool isWordChar(UChar32 c) {
  if (c == '-' || c == '.' || c == '@') return true;
  const int32_t mask = U_GET_GC_MASK(c);
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string trimDashesAndDots(const std::string& piece) {
  const size_t start = piece.find_first_not_of("-.");
  if (start == std::string::npos) return "";
  return piece.substr(start, piece.find_last_not_of("-.") - start + 1);
}

// Apostrophes become spaces first, so "l'agenda" splits into "l" and "agenda". A run of dashes and
// dots alone yields an empty string, which keywords drops by its length.
std::vector<std::string> pieces(std::string_view text) {
  static const Regex apostrophes("[\u2019']");
  const icu::UnicodeString u = apostrophes.replaceAll(Text::toUnicode(text), u" ");
  std::vector<std::string> out;
  icu::UnicodeString current;
  auto flush = [&] {
    if (!current.isEmpty()) out.push_back(trimDashesAndDots(Text::toUtf8(current)));
    current.remove();
  };
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if (isWordChar(c)) {
      current.append(c);
    } else {
      flush();
    }
  }
  flush();
  return out;
}

bool isSiteKey(const std::string& folded) {
  const auto& table = sites();
  return std::any_of(table.begin(), table.end(),
                     [&](const auto& row) { return row.first == folded; });
}

bool startsUpper(const std::string& word) {
  const icu::UnicodeString u = Text::toUnicode(word);
  return !u.isEmpty() && u_isupper(u.char32At(0));
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& sites() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"linkedin", "LinkedIn"}, {"github", "GitHub"},     {"figma", "Figma"},
      {"notion", "Notion"},     {"slack", "Slack"},       {"gmail", "Gmail"},
      {"discord", "Discord"},   {"youtube", "YouTube"},   {"twitter", "X"},
      {"x.com", "X"},           {"calendar", "Calendar"}, {"agenda", "Calendar"}};
  return table;
}

bool isFrench(std::string_view question) {
  static const Regex accents("[éèêàùçôîœ]");
  if (accents.contains(question)) return true;
  const std::string padded = " " + Text::fold(question) + " ";
  return std::any_of(std::begin(kFrenchMarkers), std::end(kFrenchMarkers),
                     [&](const char* marker) { return contains(padded, marker); });
}

Period range(std::string_view question, Date now) {
  static const Regex relative(
      R"((il y a|ago)\s*(\d+)\s*(jours?|days?)|(\d+)\s*(jours?|days?)\s*ago)");
  const std::string folded = Text::fold(question);
  // The first hit wins, so the order matters: "avant-hier" contains "hier" and "day before
  // yesterday" contains "yesterday", hence the two-day test stands before the one-day test.
  if (containsAny(folded, {"aujourd", "today", "ce matin", "this morning"})) {
    return singleDay(now, 0);
  }
  if (containsAny(folded, {"avant-hier", "day before yesterday"})) return singleDay(now, 2);
  if (containsAny(folded, {"hier", "yesterday"})) return singleDay(now, 1);
  const icu::UnicodeString u = Text::toUnicode(folded);
  // Only the matched words are handed on, so other numbers do not count: "3 reports from 5 days
  // ago" gives 5.
  if (const auto match = relative.first(u)) {
    return singleDay(now, relativeDays(Text::toUtf8(match->text(u))));
  }
  if (const auto back = weekdayBack(folded, now)) return singleDay(now, *back);
  if (containsAny(folded, {"semaine", "week"})) return {daysBack(now, 7), now, true};
  if (containsAny(folded, {"mois", "month"})) return {daysBack(now, 30), now, true};
  return {daysBack(now, 7), now, false};
}

std::vector<std::string> keywords(std::string_view text) {
  static const Regex phrase("[\"«“]([^\"»”]{2,40})[\"»”]");
  std::vector<std::string> phrases;
  const icu::UnicodeString u = Text::toUnicode(text);
  for (const auto& match : phrase.all(u)) phrases.push_back(Text::toUtf8(match.text(u, 1)));
  std::vector<std::string> upper;
  std::vector<std::string> lower;
  for (const std::string& piece : pieces(text)) {
    const std::string folded = Text::fold(piece);
    if (Text::count(piece) < 3 || stop().contains(folded) || isSiteKey(folded)) continue;
    (startsUpper(piece) ? upper : lower).push_back(piece);
  }
  std::vector<std::string> out;
  std::vector<std::string> seen;
  for (const auto* list : {&phrases, &upper, &lower}) {
    for (const std::string& entry : *list) {
      std::string folded = Text::fold(entry);
      // Duplicates are judged by folded form and the first spelling stays: a quoted "Budget" keeps
      // out a later "budget".
      if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
      seen.push_back(std::move(folded));
      out.push_back(entry);
      if (out.size() == 4) return out;
    }
  }
  return out;
}

AskPlan plan(std::string_view question, Date now) {
  const Period period = range(question, now);
  std::vector<AskQuery> queries;
  for (const std::string& term : keywords(question)) queries.push_back({term, {}, {}});
  const std::string folded = Text::fold(question);
  for (const auto& [key, window] : sites()) {
    if (!contains(folded, key)) continue;
    std::string bare = key;
    for (size_t at; (at = bare.find(".com")) != std::string::npos;) bare.erase(at, 4);
    // Both go to the front, the window search last and so ahead: "github" with the term "invoice"
    // gives window "GitHub", text "github", text "invoice". A second site lands before the first,
    // and two sites fill all four places.
    queries.insert(queries.begin(), AskQuery{bare, {}, {}});
    queries.insert(queries.begin(), AskQuery{{}, {}, window});
  }
  if (queries.size() > 4) queries.resize(4);
  AskPlan out;
  // With neither a named period nor a search, the plan covers today alone instead of the 7 default
  // days.
  out.from = period.named || !queries.empty() ? period.from : dayStart(now, 0);
  out.to = period.to;
  out.timeOnly = queries.empty();
  out.queries = std::move(queries);
  out.lang = isFrench(question) ? "fr" : "en";
  return out;
}

std::optional<int64_t> numberIn(std::string_view text) {
  std::string digits;
  const icu::UnicodeString u = Text::toUnicode(text);
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if (Text::isNumberChar(c)) digits += Text::toUtf8(icu::UnicodeString(c));
  }
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // All the collected characters must be used up: a number character other than an ASCII digit, or
  // a value too large for int64_t, gives nothing rather than a part.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return n;
}

std::optional<std::pair<size_t, size_t>> findFolded(const std::vector<std::string>& characters,
                                                    std::string_view needle) {
  const std::string target = Text::fold(needle);
  // An empty target would be found at 0 and make `target.size() - 1` below wrap around.
  if (target.empty()) return std::nullopt;
  std::string folded;
  std::vector<size_t> starts;
  starts.reserve(characters.size());
  for (const std::string& c : characters) {
    // Folding can change a character's length, so the byte where each one begins in `folded` is
    // kept to lead a match back to `characters`.
    starts.push_back(folded.size());
    if (c.size() == 1 && Text::isAscii(c)) {
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c[0])));
    } else {
      folded += Text::fold(c);
    }
  }
  const size_t at = folded.find(target);
  if (at == std::string::npos) return std::nullopt;
  // The character holding a byte is the last one that starts at or before it. "Été" folds to "ete"
  // with starts 0, 1, 2: "te" is found at byte 1 and ends at byte 2, giving {1, 3}.
  auto charAt = [&](size_t byte) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), byte) -
                               starts.begin()) -
           1;
  };
  return std::make_pair(charAt(at), charAt(at + target.size() - 1) + 1);
}

std::string snippet(std::string_view text, const std::vector<std::string>& keywords, size_t width) {
  static const Regex whiteSpace(R"(\s+)");
  // Masking comes before any cut, since a cut could leave part of a credential that no longer
  // looks like one.
  std::string working = whiteSpace.replaceAll(Secrets::mask(readable(text)), " ");
  const size_t start = working.find_first_not_of(' ');
  working = start == std::string::npos
                ? std::string()
                : working.substr(start, working.find_last_not_of(' ') - start + 1);
  const std::vector<std::string> chars = Text::characters(working);
  auto join = [&](size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += chars[i];
    return out;
  };
  for (const std::string& keyword : keywords) {
    const auto hit = findFolded(chars, keyword);
    if (!hit) continue;
    // The test keeps the unsigned subtraction from wrapping. With width 10, a hit at {25, 30}
    // gives characters 15 to 40, with an ellipsis on each side where text was left out.
    const size_t from = hit->first > width ? hit->first - width : 0;
    const size_t to = std::min(chars.size(), hit->second + width);
    return (from > 0 ? "\u2026" : "") + join(from, to) + (to < chars.size() ? "\u2026" : "");
  }
  if (chars.size() > 2 * width) return join(0, 2 * width) + "\u2026";
  return working;
}

}  // namespace tidewell::AskHeuristics
