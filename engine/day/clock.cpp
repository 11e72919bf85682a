/*
 * Turns moments into text and back, in local time through format tokens and in UTC through fixed
 * layouts. A format is split once into tokens, which string() writes out and date() reads back
 * through the Reader cursor, ending in mktime(). Text with its own offset goes through parse(),
 * whose calendar arithmetic is done here, so the local zone plays no part. The zone is state of
 * the whole process: making a formatter calls tzset(), and local conversions use the zone read
 * last. Bad text gives nothing rather than an exception, except that dayEnd() answers
 * distantFuture().
 */
#include "day/clock.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tidewell::Clock {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using Secs = std::chrono::seconds;
using std::chrono::system_clock;

// Indexed by tm_mon (0 is January) and, for the weekdays below, by tm_wday (0 is Sunday);
// Reader::name() returns the same index, so the order must stay.
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// Years a moment can be read in: well inside what the nanosecond clock holds
// (1677-2262), so readings and their differences stay representable.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2199;

bool yearInRange(int y) { return y >= kFirstYear && y <= kLastYear; }

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, as it indexes the table.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day comes last: January and February belong to
  // the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Five months from March on make 153 days, so the division gives the days before month m. For
  // 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
  // 719468 is 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

time_t toTimeT(Date date) {
  // duration_cast cuts toward zero, so a moment before the epoch with a fraction needs one second
  // less: -1.5 s becomes -2, not -1. Without this the calendar fields would be a second late.
  return static_cast<time_t>(
      duration_cast<Secs>(date.time_since_epoch()).count() -
      (date.time_since_epoch() < system_clock::duration::zero() &&
               date.time_since_epoch() % Secs(1) != system_clock::duration::zero()
           ? 1
           : 0));
}

// In the time zone the process read last (when a formatter was made, or by mktime()).
struct tm localTm(Date date) {
  time_t t = toTimeT(date);
  struct tm out {};
  ::localtime_r(&t, &out);
  return out;
}

struct tm utcTm(Date date) {
  time_t t = toTimeT(date);
  struct tm out {};
  ::gmtime_r(&t, &out);
  return out;
}

// Room for any int, so the formats never cut.
std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string four(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", v);
  return buf;
}

std::string dateTime(const struct tm& t) {
  return four(t.tm_year + 1900) + "-" + two(t.tm_mon + 1) + "-" + two(t.tm_mday) + "T" +
         two(t.tm_hour) + ":" + two(t.tm_min) + ":" + two(t.tm_sec);
}

// A cursor over text for the strict parsers.
struct Reader {
  std::string_view s;
  // Never passes s.size(). A failed digits() may leave it moved, so callers give up there instead
  // of trying another reading.
  size_t pos = 0;
  bool done() const { return pos == s.size(); }
  bool lit(char c) {
    if (pos < s.size() && s[pos] == c) return ++pos, true;
    return false;
  }
  // Exactly `min`..`max` ASCII digits.
  std::optional<int> digits(size_t min, size_t max) {
    size_t start = pos;
    int v = 0;
    while (pos < s.size() && pos - start < max &&
           std::isdigit(static_cast<unsigned char>(s[pos]))) {
      v = v * 10 + (s[pos++] - '0');
    }
    if (pos - start < min) return std::nullopt;
    return v;
  }
  // One of `names` (case-insensitive, longest first as listed); its index.
  template <size_t N>
  std::optional<int> name(const std::array<const char*, N>& names, size_t len) {
    for (size_t i = 0; i < N; ++i) {
      std::string_view n(names[i]);
      // A len of 0 compares whole names, 3 only "Jan", "Feb" and so on. The cursor moves only on a
      // match.
      if (len) n = n.substr(0, len);
      if (s.size() - pos < n.size()) continue;
      bool same = true;
      for (size_t k = 0; k < n.size() && same; ++k) {
        same = std::tolower(static_cast<unsigned char>(s[pos + k])) ==
               std::tolower(static_cast<unsigned char>(n[k]));
      }
      if (same) {
        pos += n.size();
        return static_cast<int>(i);
      }
    }
    return std::nullopt;
  }
};

// yyyy-MM-ddTHH:mm:ss[.f{1,3}](Z|±HH:MM|±HHMM), with or without the fraction; a
// year outside the readable years makes the text unreadable.
std::optional<Date> parseIso(std::string_view text, bool withFraction) {
  Reader r{text};
  auto y = r.digits(4, 4);
  if (!y || !r.lit('-')) return std::nullopt;
  auto mo = r.digits(2, 2);
  if (!mo || !r.lit('-')) return std::nullopt;
  auto d = r.digits(2, 2);
  if (!d || !r.lit('T')) return std::nullopt;
  auto h = r.digits(2, 2);
  if (!h || !r.lit(':')) return std::nullopt;
  auto mi = r.digits(2, 2);
  if (!mi || !r.lit(':')) return std::nullopt;
  auto se = r.digits(2, 2);
  if (!se) return std::nullopt;
  int millis = 0;
  if (withFraction) {
    if (!r.lit('.')) return std::nullopt;
    size_t start = r.pos;
    auto f = r.digits(1, 3);
    if (!f) return std::nullopt;
    millis = *f;
    // Scales by the number of digits read, not by the value: ".5" gives 500 and ".05" gives 50.
    for (size_t n = r.pos - start; n < 3; ++n) millis *= 10;
  }
  int offset = 0;
  if (!r.lit('Z')) {
    int sign = r.lit('+') ? 1 : (r.lit('-') ? -1 : 0);
    if (sign == 0) return std::nullopt;
    auto oh = r.digits(2, 2);
    if (!oh) return std::nullopt;
    // The colon is optional, so the result is ignored and "+0100" reads like "+01:00".
    r.lit(':');
    auto om = r.digits(2, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset = sign * (*oh * 3600 + *om * 60);
  }
  // The month is tested before daysInMonth() uses it as an index, so the order of these tests
  // matters. A second of 60 is refused.
  if (!r.done() || !yearInRange(*y) || *mo < 1 || *mo > 12 || *d < 1 || *d > daysInMonth(*y, *mo) ||
      *h > 23 || *mi > 59 || *se > 59) {
    return std::nullopt;
  }
  // Local time is UTC plus the offset, so the offset is taken away: 09:05:00+01:00 is 08:05:00
  // UTC.
  int64_t secs = daysFromCivil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *se - offset;
  return Date(duration_cast<system_clock::duration>(Secs(secs) + milliseconds(millis)));
}

// The offset of a local time from UTC: "+01:00", "-05:30", "Z" where it is zero.
std::string offset(const struct tm& t) {
  long off = t.tm_gmtoff;
  if (off == 0) return "Z";
  const char sign = off < 0 ? '-' : '+';
  // Made positive first, so that hours and minutes carry no sign of their own: -19800 gives "-", 5
  // and 30, hence "-05:30".
  off = off < 0 ? -off : off;
  return sign + two(static_cast<int>(off / 3600)) + ":" + two(static_cast<int>((off % 3600) / 60));
}

}  // namespace

Date now() { return system_clock::now(); }

Date distantFuture() { return Date(Secs(7258118400)); }

// Each side on its own: the difference of two far-apart moments does not fit the clock.
double seconds(Date a, Date b) { return epochSeconds(a) - epochSeconds(b); }

Date fromTimespec(const timespec& time) {
  const auto since = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
  return Date(std::chrono::duration_cast<Date::duration>(since));
}

// Held within the readable years (1900 up to distantFuture()); NaN is the epoch.
Date fromEpochSeconds(double s) {
  static const double kFirst = epochSeconds(*parse("1900-01-01T00:00:00Z"));
  static const double kLast = epochSeconds(distantFuture());
  // clamp() would pass a NaN through, and turning that into an integer tick count is undefined.
  // Infinities are held at the end on their side.
  if (std::isnan(s)) s = 0;
  s = std::clamp(s, kFirst, kLast);
  return Date(duration_cast<system_clock::duration>(std::chrono::duration<double>(s)));
}

double epochSeconds(Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// The format split into runs of one pattern letter and literal characters; the
// process reads the time zone again, so the dates see a change of zone made before.
Formatter::Formatter(std::string format) : format_(std::move(format)) {
  ::tzset();
  // "yyyy-MM" becomes y of width 4, a literal "-" and M of width 2. A letter with no pattern, such
  // as the "T" of kIsoFormat, becomes a token too, and string() writes it as it is.
  for (size_t i = 0; i < format_.size();) {
    const char c = format_[i];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < format_.size() && format_[j] == c) ++j;
      tokens_.push_back({c, j - i, {}});
      i = j;
    } else {
      tokens_.push_back({0, 1, std::string(1, c)});
      ++i;
    }
  }
}

struct tm Formatter::parts(Date date) const {
  return localTm(date);
}

std::string Formatter::string(Date date) const {
  struct tm t = localTm(date);
  std::string out;
  for (const Token& tok : tokens_) {
    switch (tok.letter) {
      case 0:
        out += tok.literal;
        break;
      case 'y':
        out += tok.width == 2 ? two((t.tm_year + 1900) % 100) : four(t.tm_year + 1900);
        break;
      case 'M':
        if (tok.width >= 4)
          out += kMonths[t.tm_mon];
        else if (tok.width == 3)
          out += std::string(kMonths[t.tm_mon]).substr(0, 3);
        else
          out += tok.width == 2 ? two(t.tm_mon + 1) : std::to_string(t.tm_mon + 1);
        break;
      case 'd':
        out += tok.width == 2 ? two(t.tm_mday) : std::to_string(t.tm_mday);
        break;
      case 'H':
        out += tok.width == 2 ? two(t.tm_hour) : std::to_string(t.tm_hour);
        break;
      case 'm':
        out += two(t.tm_min);
        break;
      case 's':
        out += two(t.tm_sec);
        break;
      case 'E':
        out +=
            tok.width >= 4 ? kWeekdays[t.tm_wday] : std::string(kWeekdays[t.tm_wday]).substr(0, 3);
        break;
      case 'X':
        out += offset(t);
        break;
      default:
        out += std::string(tok.width, tok.letter);
    }
  }
  return out;
}

std::optional<Date> Formatter::date(std::string_view text) const {
  Reader r{text};
  // What a format leaves out keeps these values: "HH:mm" on "09:05" reads as 2000-01-01 09:05
  // local time.
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  for (const Token& tok : tokens_) {
    std::optional<int> v;
    switch (tok.letter) {
      case 0:
        if (!r.lit(tok.literal[0])) return std::nullopt;
        continue;
      case 'y':
        v = r.digits(4, 4);
        // The 0 put in for a failed read is never used, as the check after the switch returns
        // first; the same holds for the other fields.
        year = v.value_or(0);
        break;
      case 'M':
        v = tok.width >= 3 ? r.name(kMonths, tok.width == 3 ? 3 : 0) : r.digits(tok.width, 2);
        if (v && tok.width >= 3) ++*v;
        month = v.value_or(0);
        break;
      case 'd':
        v = r.digits(tok.width, 2);
        day = v.value_or(0);
        break;
      case 'H':
        v = r.digits(tok.width, 2);
        hour = v.value_or(0);
        break;
      case 'm':
        v = r.digits(2, 2);
        minute = v.value_or(0);
        break;
      case 's':
        v = r.digits(2, 2);
        second = v.value_or(0);
        break;
      case 'E':
        v = r.name(kWeekdays, tok.width >= 4 ? 0 : 3);
        break;
      default:
        // X and letters without a pattern are written but not read, so a formatter of kIsoFormat
        // gives nothing here; parse() reads such text.
        return std::nullopt;
    }
    if (!v) return std::nullopt;
  }
  // mktime() would carry 25:00 into the next day instead of failing, so the ranges are checked
  // first. Digits are never negative, so the time fields need only an upper limit.
  if (!r.done() || !yearInRange(year) || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  // mktime() reads the time zone itself.
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value has mktime() work out whether summer time holds at that local time; 0 would
  // claim standard time.
  t.tm_isdst = -1;
  time_t secs = ::mktime(&t);
  if (secs == static_cast<time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) {
    return std::nullopt;
  }
  return system_clock::from_time_t(secs);
}

Formatter formatter(std::string format) { return Formatter(std::move(format)); }

std::string isoFmt(Date date) { return formatter(std::string(kIsoFormat)).string(date); }

std::string isoFrac(Date date) {
  // The remainder keeps the sign: 1.5 s before the epoch is -1500 ms, which leaves -500 and so
  // 500. With the rounding down in toTimeT() that writes 23:59:58.500Z.
  auto ms = duration_cast<milliseconds>(date.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(ms));
  return dateTime(utcTm(date)) + buf + "Z";
}

std::string isoPlain(Date date) { return dateTime(utcTm(date)) + "Z"; }

std::optional<Date> parse(std::string_view text) {
  if (auto d = parseIso(text, true)) return d;
  if (auto d = parseIso(text, false)) return d;
  // Cut a fraction longer than milliseconds (".123456" to ".123") and try again.
  size_t dot = text.find('.');
  while (dot != std::string_view::npos) {
    size_t end = dot + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > dot + 1) {
      // Keeps the dot and at most three digits, then all that follows the fraction, so ".123456Z"
      // becomes ".123Z". Digits are dropped, not rounded: ".9999" becomes ".999".
      std::string cut(text.substr(0, std::min(end, dot + 4)));
      cut += text.substr(end);
      return parseIso(cut, true);
    }
    dot = text.find('.', dot + 1);
  }
  return std::nullopt;
}

std::optional<Date> local(std::string_view day, std::string_view hm) {
  // Joined with one space to suit the format, which wants both digits of the hour: "9:05" gives
  // nothing.
  std::string joined(day);
  joined += ' ';
  joined += hm;
  return formatter("yyyy-MM-dd HH:mm").date(joined);
}

Date dayEnd(std::string_view day) {
  std::optional<Date> start = local(day, "00:00");
  if (!start) return distantFuture();
  struct tm t = localTm(*start);
  // mktime() carries the surplus day over: March 32 becomes April 1. Adding 86400 seconds would
  // miss the next midnight on a day of 23 or 25 hours, so that is left for when mktime() fails.
  t.tm_mday += 1;
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  t.tm_isdst = -1;
  time_t next = ::mktime(&t);
  if (next == static_cast<time_t>(-1)) return *start + std::chrono::seconds(86400);
  return system_clock::from_time_t(next);
}

}  // namespace tidewell::Clock
