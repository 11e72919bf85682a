/*
 * Turns an item's words into a due day with fixed patterns and calendar arithmetic. An item's
 * capture day and texts are gathered first; each group of texts is then normalised by `prepare`
 * and searched for explicit dates before relative words, with a next-business-day default as the
 * last resort. The patterns and name tables expect prepared text: lower case, no diacritics,
 * straight apostrophes. Everything is reckoned from `day0`, the local midnight of the capture day,
 * and an `ambiguous` flag passed by reference tells "two readings" apart from "nothing found".
 */
#include "detector/due_date.h"

#include <time.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <utility>

#include "common/bounds.h"
#include "common/regex.h"
#include "common/text.h"

namespace tidewell::DueDate {
namespace {

using Secs = std::chrono::seconds;

// Weekday numbers as the Gregorian calendar counts them: 1 is Sunday.
constexpr int kSunday = 1;
constexpr int kSaturday = 7;
// A date without a year further back than this belongs to the next year.
constexpr int kPastDays = 62;

// English and French names share one number, so "monday" and "lundi" in the same text count as one
// weekday.
const std::vector<std::pair<std::string, int>>& weekdays() {
  static const std::vector<std::pair<std::string, int>> table = {
      {"sunday", 1},   {"monday", 2},   {"tuesday", 3},  {"wednesday", 4}, {"thursday", 5},
      {"friday", 6},   {"saturday", 7}, {"dimanche", 1}, {"lundi", 2},     {"mardi", 3},
      {"mercredi", 4}, {"jeudi", 5},    {"vendredi", 6}, {"samedi", 7}};
  return table;
}

// Spelled without accents because `prepare` strips them: "Février" arrives as "fevrier". Both the
// patterns and the `months` lookup are built from this table, so a name added here is matched and
// resolved alike.
const std::vector<std::pair<int, std::vector<std::string>>>& monthNames() {
  static const std::vector<std::pair<int, std::vector<std::string>>> table = {
      {1, {"january", "jan", "janvier", "janv"}},
      {2, {"february", "feb", "fevrier", "fevr", "fev"}},
      {3, {"march", "mar", "mars"}},
      {4, {"april", "apr", "avril", "avr"}},
      {5, {"may", "mai"}},
      {6, {"june", "jun", "juin"}},
      {7, {"july", "jul", "juillet", "juil"}},
      {8, {"august", "aug", "aout"}},
      {9, {"september", "sept", "sep", "septembre"}},
      {10, {"october", "oct", "octobre"}},
      {11, {"november", "nov", "novembre"}},
      {12, {"december", "dec", "decembre"}}};
  return table;
}

// The month names, longest first, as one alternation.
std::string monthAlt() {
  std::vector<std::string> names;
  for (const auto& [number, list] : monthNames())
    names.insert(names.end(), list.begin(), list.end());
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "|") + n;
  return out;
}

// No weekday name is the beginning of another, so unlike the months these need no sorting by
// length.
std::string weekdayAlt() {
  std::string out;
  for (const auto& [name, number] : weekdays()) out += (out.empty() ? "" : "|") + name;
  return out;
}

constexpr uint32_t kI = Regex::kCaseInsensitive;

// The lookarounds refuse a date cut out of a longer run of digits or hyphens: "2025-03-12"
// matches, "2025-03-12-7" does not.
const Regex& isoRx() {
  static const Regex rx(R"((?<![\d-])(\d{4})-(\d{2})-(\d{2})(?![\d-]))", kI);
  return rx;
}
// Groups are day, month, optional year, as in "12th of March, 2025".
const Regex& dayMonthRx() {
  static const Regex rx(R"(\b(\d{1,2})(?:st|nd|rd|th|er)?\s+(?:of\s+)?()" + monthAlt() +
                            R"()\b\.?(?:,?\s+(\d{4})\b)?)",
                        kI);
  return rx;
}
// Groups are month, day, optional year. The word boundary after the day keeps "March 2025" from
// being read as March 20.
const Regex& monthDayRx() {
  static const Regex rx(
      R"(\b()" + monthAlt() + R"()\b\.?\s+(\d{1,2})(?:st|nd|rd|th)?\b(?:,?\s+(\d{4})\b)?)", kI);
  return rx;
}
// The lookarounds reject longer slash chains and decimals, so neither "1/2/3" nor the tail of
// "1.2/3" matches. A year needs two or four digits.
const Regex& numericRx() {
  static const Regex rx(R"((?<![\d/.])(\d{1,2})/(\d{1,2})(?:/(\d{4}|\d{2}))?(?![\d/]))", kI);
  return rx;
}
const Regex& dayAfterTomorrowRx() {
  static const Regex rx(R"(\b(?:day after tomorrow|apres[- ]demain)\b)", kI);
  return rx;
}
const Regex& tomorrowRx() {
  static const Regex rx(R"(\b(?:tomorrow|demain)\b)", kI);
  return rx;
}
const Regex& nextWeekRx() {
  static const Regex rx(R"(\b(?:next week|(?:la )?semaine prochaine)\b)", kI);
  return rx;
}
const Regex& todayRx() {
  static const Regex rx(
      R"(\b(?:today|tonight|this (?:morning|afternoon|evening)|aujourd'hui|ce soir|ce matin|cet apres-midi)\b)",
      kI);
  return rx;
}
const Regex& weekdayRx() {
  static const Regex rx(R"(\b()" + weekdayAlt() + R"()\b)", kI);
  return rx;
}
const Regex& promiseRx() {
  static const Regex rx(
      R"(\b(?:i'?ll|i will|i'm going to|i am going to|let me)\s+(?:send|share|forward|email|mail)\b)"
      R"(|\bje (?:t'|vous |te l'|vous l'|te |vous )?(?:envoie|renvoie|transmets|partage)\b)"
      R"(|\bfollow[- ]?ups?\b|\bje reviens vers (?:toi|vous)\b|\bi'?ll get back to\b)",
      kI);
  return rx;
}

// `localtime_r` is not obliged to read the time zone setting itself, so `tzset` is called before
// each conversion.
struct tm localOf(Date date) {
  ::tzset();
  time_t t = std::chrono::system_clock::to_time_t(date);
  struct tm out {};
  ::localtime_r(&t, &out);
  return out;
}

// The same wall-clock time `n` days later in the current time zone.
Date addDays(Date date, int n) {
  struct tm t = localOf(date);
  // `mktime` normalises an overflowing day, so January 32 becomes February 1. With `tm_isdst` at
  // -1 it works out daylight saving for the new day; adding 86400 seconds instead would turn
  // midnight into 23:00 or 01:00 across a clock change. That sum is used just when `mktime` fails.
  t.tm_mday += n;
  t.tm_isdst = -1;
  time_t moved = ::mktime(&t);
  if (moved == static_cast<time_t>(-1)) return date + Secs(86400LL * n);
  return std::chrono::system_clock::from_time_t(moved);
}

// `tm_wday` counts from 0 for Sunday, hence the shift to this file's 1 to 7.
int weekday(Date date) { return localOf(date).tm_wday + 1; }

// Formatting to a day text and parsing it back drops the time of day; if the parse fails, the
// moment is returned unchanged.
Date startOfDay(Date date) {
  Clock::Formatter day = dayFormatter();
  return day.date(day.string(date)).value_or(date);
}

// Characters looked at past the bound, only to tell whether a year follows it.
constexpr size_t kLookedPast = 16;

// The start of `text` the rule reads: at most Bound::kDueDateTextChars characters, cut at
// white space, so that a date, a number or a word the bound would split is not read at
// all. When what follows the cut may be a year (four digits), the word before it goes too:
// a day and month are not read without their year.
std::string readable(std::string_view text) {
  // A character takes a byte at least: a text of no more bytes than the bound is read whole.
  if (text.size() <= Bound::kDueDateTextChars) return std::string(text);
  // Takes a few characters beyond the bound so that the code below can see what the cut would
  // separate.
  const icu::UnicodeString start =
      Text::toUnicode(Text::prefix(text, Bound::kDueDateTextChars + kLookedPast));
  const std::vector<int32_t> at = Text::boundaries(start);
  size_t cut = Bound::kDueDateTextChars;
  // `at` holds one boundary more than there are characters, so this means the text fits within the
  // bound.
  if (at.size() <= cut + 1) return Text::toUtf8(start);
  // Whether the character that ends before boundary `i` is white space.
  const auto whiteBefore = [&](size_t i) { return u_isUWhiteSpace(start.char32At(at[i - 1])); };
  const auto skip = [&](bool white) {
    while (cut > 0 && whiteBefore(cut) == white) --cut;
  };
  // If the first character past the bound is not white space, the cut may fall inside a word, so
  // the whole word is dropped. A text with no white space before the bound ends up empty.
  if (!whiteBefore(cut + 1)) skip(false);
  static const Regex yearNext(R"(^\s*(?:\d{4}(?!\d)|$))");
  // With "due 12 March 2025" cut before or inside the year, this steps back over the space and
  // then "March", leaving "due 12 ", which no pattern reads as a date. Keeping "12 March" would
  // let `make` guess a year the text actually states. The `$` branch covers a look-ahead of
  // nothing but white space, where a year may still follow.
  if (yearNext.contains(start.tempSubStringBetween(at[cut]))) {
    skip(true);
    skip(false);
  }
  return Text::toUtf8(start.tempSubStringBetween(0, at[cut]));
}

// Lower case, without diacritics, with straight apostrophes; of each text, the start the
// rule reads.
std::string prepare(const std::vector<std::string>& texts) {
  std::string joined;
  // Each text is cut separately, so a long first text cannot crowd out the ones after it.
  for (size_t i = 0; i < texts.size(); ++i) joined += (i ? " \n " : "") + readable(texts[i]);
  std::string plain = Text::stripMarks(Text::lower(joined));
  static const Regex curly("[\u2018\u2019]");
  return curly.replaceAll(plain, "'");
}

// A group's text as a whole number (ASCII digits only).
std::optional<int> number(const icu::UnicodeString& text, const Regex::Match& m, size_t group) {
  // Yields nothing for an unmatched group, a value too large for an int, or digits of another
  // script, which `\d` can match but `from_chars` does not accept.
  if (group >= m.groups.size() || !m.groups[group].matched()) return std::nullopt;
  std::string digits = Text::toUtf8(m.text(text, group));
  int value = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || err != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> monthOf(const icu::UnicodeString& text, const Regex::Match& m, size_t group) {
  // The lookup is exact although the patterns ignore case, so it depends on the text having been
  // lowered by `prepare`.
  auto it = months().find(Text::toUtf8(m.text(text, group)));
  if (it == months().end()) return std::nullopt;
  return it->second;
}

// The date of (year, month, day) as asked, or nothing when the calendar has none.
std::optional<Date> exists(int year, int month, int day) {
  // Rejects numbers no month could hold before formatting; whether a day such as February 30
  // exists is left to the formatter.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return dayFormatter().date(text);
}

class Candidates {
 public:
  // Accepts an empty result so callers can pass on `make` or `exists` directly. A day written
  // twice, say as "2025-03-12" and "12 March 2025", is kept once and so does not look like two
  // competing dates.
  void add(std::optional<Date> date) {
    if (date && std::find(dates_.begin(), dates_.end(), *date) == dates_.end()) {
      dates_.push_back(*date);
    }
  }
  std::optional<Date> decide(Date day0, bool& ambiguous) const {
    if (dates_.empty()) return std::nullopt;
    // A lone date is accepted even when it lies in the past.
    if (dates_.size() == 1) return dates_.front();
    std::vector<Date> ahead;
    std::copy_if(dates_.begin(), dates_.end(), std::back_inserter(ahead),
                 [&](Date d) { return d > day0; });
    // With day0 at March 10, the dates March 8 and March 14 give March 14. Two later dates, or
    // none, leave no way to choose; day0 itself does not count as later.
    if (ahead.size() == 1) return ahead.front();
    ambiguous = true;
    return std::nullopt;
  }

 private:
  std::vector<Date> dates_;
};

// Numbers with slashes: day first, month first, or no telling.
void addNumeric(const icu::UnicodeString& text, Date day0, bool& ambiguous, Candidates& out) {
  for (const Regex::Match& m : numericRx().all(text)) {
    std::optional<int> a = number(text, m, 1);
    std::optional<int> b = number(text, m, 2);
    if (!a || !b) continue;
    std::optional<int> year;
    if (m.groups[3].matched()) {
      year = number(text, m, 3);
      if (!year) continue;
      if (*year < 100) *year += 2000;
    }
    // Without a year this is taken as the expression "24/7"; "24/7/2025" still goes on to be read
    // as July 24.
    if (*a == 24 && *b == 7 && !year) continue;
    // A number above 12 can only be the day, which settles the order: 25/12 and 12/25 both give
    // December 25. For 3/4 both orders work, so it is flagged instead of guessed. Pairs such as
    // 13/14 fit neither order and are ignored.
    if (*a > 12 && *b <= 12) {
      out.add(make(year, *b, *a, day0));
    } else if (*a <= 12 && *b > 12) {
      out.add(make(year, *a, *b, day0));
    } else if (*a <= 12 && *b <= 12 && *a >= 1 && *b >= 1) {
      ambiguous = true;
    }
  }
}

std::optional<Hint> explicitHint(std::optional<Date> date) {
  if (!date) return std::nullopt;
  return Hint{*date, true};
}

}  // namespace

const std::map<std::string, int>& months() {
  static const std::map<std::string, int> map = [] {
    std::map<std::string, int> out;
    for (const auto& [number, names] : monthNames()) {
      for (const std::string& n : names) out[n] = number;
    }
    return out;
  }();
  return map;
}

Clock::Formatter dayFormatter() { return Clock::formatter("yyyy-MM-dd"); }

std::optional<Date> make(std::optional<int> year, int month, int day, Date day0) {
  if (year) return exists(*year, month, day);
  int thisYear = localOf(day0).tm_year + 1900;
  std::optional<Date> date = exists(thisYear, month, day);
  if (!date) return std::nullopt;
  // With day0 at 2025-12-20 the limit is 2025-10-19: "1 November" stays in 2025 as recently past,
  // while "5 January" becomes 2026-01-05.
  if (*date < addDays(day0, -kPastDays)) return exists(thisYear + 1, month, day);
  return date;
}

Date nextBusinessDay(Date moment) {
  // Starts from the following day, so a Friday steps over Saturday and Sunday to Monday, and a
  // Monday gives Tuesday. Public holidays are not considered.
  Date day = addDays(moment, 1);
  while (weekday(day) == kSunday || weekday(day) == kSaturday) day = addDays(day, 1);
  return day;
}

std::optional<Date> explicitDate(std::string_view prepared, Date day0, bool& ambiguous) {
  icu::UnicodeString text = Text::toUnicode(prepared);
  // All notations feed one collection, so the choice between several dates is made across the
  // whole text, not per notation.
  Candidates found;
  for (const Regex::Match& m : isoRx().all(text)) {
    std::optional<int> y = number(text, m, 1), mo = number(text, m, 2), d = number(text, m, 3);
    if (y && mo && d) found.add(exists(*y, *mo, *d));
  }
  // Day and month swap places between the two patterns, but the year is group 3 in both.
  auto addNamed = [&](const Regex& rx, size_t dayGroup, size_t monthGroup) {
    for (const Regex::Match& m : rx.all(text)) {
      std::optional<int> d = number(text, m, dayGroup);
      std::optional<int> mo = monthOf(text, m, monthGroup);
      std::optional<int> y;
      // A year that matched but cannot be converted discards the date; otherwise it would be
      // treated as having no year and be given a guessed one.
      if (m.groups[3].matched() && !(y = number(text, m, 3))) continue;
      if (d && mo) found.add(make(y, *mo, *d, day0));
    }
  };
  addNamed(dayMonthRx(), 1, 2);
  addNamed(monthDayRx(), 2, 1);
  addNumeric(text, day0, ambiguous, found);
  return found.decide(day0, ambiguous);
}

std::optional<Date> relative(std::string_view prepared, Date day0, bool& ambiguous) {
  icu::UnicodeString text = Text::toUnicode(prepared);
  // Must come before the test for "tomorrow", which this phrase contains.
  if (dayAfterTomorrowRx().contains(text)) return addDays(day0, 2);
  if (tomorrowRx().contains(text)) return addDays(day0, 1);
  if (nextWeekRx().contains(text)) return addDays(day0, 7);
  std::set<int> named;
  for (const Regex::Match& m : weekdayRx().all(text)) {
    std::string name = Text::toUtf8(m.text(text, 1));
    for (const auto& [n, number] : weekdays()) {
      if (n == name) named.insert(number);
    }
  }
  // From a Wednesday (4), "monday" (2) gives (2 - 4 + 7) % 7 = 5 days ahead. The capture day's own
  // weekday gives 0, meaning that same day and not a week later.
  if (named.size() == 1) return addDays(day0, (*named.begin() - weekday(day0) + 7) % 7);
  if (named.size() > 1) {
    ambiguous = true;
    return std::nullopt;
  }
  if (todayRx().contains(text)) return day0;
  return std::nullopt;
}

std::optional<Hint> hint(const std::vector<std::string>& primary,
                         const std::vector<std::string>& quotes, ItemKind kind, Date captureDay) {
  // Day starts are compared and returned from here on, so a capture time of 15:00 must not leak
  // into the result or into the "after day0" test.
  Date day0 = startOfDay(captureDay);
  for (const std::vector<std::string>* group : {&primary, &quotes}) {
    std::string text = prepare(*group);
    bool ambiguous = false;
    // A usable date is returned before the flag is looked at, so an unclear "3/4" beside a clear
    // "12 May" does no harm.
    if (auto h = explicitHint(explicitDate(text, day0, ambiguous))) return h;
    if (ambiguous) return std::nullopt;
    if (auto h = explicitHint(relative(text, day0, ambiguous))) return h;
    if (ambiguous) return std::nullopt;
  }
  if (kind == ItemKind::meeting) return Hint{nextBusinessDay(day0), false};
  // The promise may stand in the item's own words or in a quote, so both are searched together; by
  // now neither group has named a day.
  std::vector<std::string> all = primary;
  all.insert(all.end(), quotes.begin(), quotes.end());
  if (promiseRx().contains(prepare(all))) return Hint{nextBusinessDay(day0), false};
  return std::nullopt;
}

std::optional<Date> captureDay(const Item& item) {
  if (item.day) {
    // A `day` that does not parse falls through to the seen times.
    if (std::optional<Date> day = dayFormatter().date(*item.day)) return day;
  }
  // The choice rests on presence alone: when `last_seen` is set but unreadable, `first_seen` is
  // not tried.
  const std::optional<std::string>& seen = item.last_seen ? item.last_seen : item.first_seen;
  if (!seen) return std::nullopt;
  return Clock::parse(*seen);
}

std::optional<Hint> hint(const Item& item) {
  if (item.status != "unfinished" || ItemKinds::isUseCase(item.kind)) return std::nullopt;
  std::optional<Date> day = captureDay(item);
  if (!day) return std::nullopt;
  std::vector<std::string> quotes;
  for (const Evidence& e : item.evidence) quotes.push_back(e.quote);
  return hint({item.step, item.say, item.title}, quotes, item.kind, *day);
}

std::optional<std::string> due(const Item& item, const std::optional<std::string>& previous) {
  std::optional<Hint> h = hint(item);
  if (!h) return previous;
  // The default is reckoned from the capture day, so letting it overwrite would move a stored due
  // day whenever the capture day changes.
  if (!h->isExplicit && previous) return previous;
  return dayFormatter().string(h->date);
}

}  // namespace tidewell::DueDate
