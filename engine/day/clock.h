// Clock: the engine's one place for turning moments into text and back. Fixed
// formats use the en_US_POSIX rules and the process's time zone (TZ, else
// /etc/localtime, read whenever a formatter is made), independent of the user's locale.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell {

using Date = std::chrono::system_clock::time_point;
// Where a component reads "now"; tests hand in a fixed one.
using NowFn = std::function<Date()>;

namespace Clock {

Date now();
// Far beyond any real moment (2200-01-01T00:00:00Z; nanosecond clocks end in 2262).
Date distantFuture();
// Seconds between two moments, `a - b`, with the fraction.
double seconds(Date a, Date b);
Date fromEpochSeconds(double seconds);
double epochSeconds(Date date);
// A file time (a stat's st_mtim), exact to the clock's tick: an age compared with a
// limit must not round past it.
Date fromTimespec(const timespec& time);

// A fixed-format formatter: tokens yyyy, MMMM, MMM, MM, M, dd, d, HH, H, mm, ss,
// EEEE, EEE, XXX (the offset from UTC as "+01:00", "Z" where it is zero); other
// characters stand for themselves. Parsing is strict: every field must be in range
// ("25:00" fails) and the whole text must be used; XXX is not read.
// Making a formatter has the process read the time zone again; every formatter writes
// and reads dates in the zone the process read last (the C library keeps one zone for
// the whole process, so no formatter holds one of its own). A change of zone is seen
// once a formatter is made after it, by that formatter and those made before alike.
class Formatter {
 public:
  explicit Formatter(std::string format);
  std::string string(Date date) const;
  std::optional<Date> date(std::string_view text) const;
  const std::string& format() const { return format_; }
  // The local date and time of `date`, in the zone the process read last.
  struct tm parts(Date date) const;

 private:
  // A run of one pattern letter, or literal text (letter 0).
  struct Token {
    char letter;
    size_t width;
    std::string literal;
  };
  std::string format_;
  std::vector<Token> tokens_;
};

// A new formatter for `format` in the current time zone.
Formatter formatter(std::string format);

// The format of isoFmt().
inline constexpr std::string_view kIsoFormat = "yyyy-MM-ddTHH:mm:ssXXX";

// Internet date-time in the current time zone with its offset, no fraction
// ("2026-03-04T09:05:00+01:00"; "Z" only where the offset is zero). For many dates,
// a formatter of kIsoFormat reads the zone once.
std::string isoFmt(Date date);
// Internet date-time in UTC with milliseconds ("2026-03-04T08:05:00.000Z").
std::string isoFrac(Date date);
// Internet date-time in UTC to whole seconds ("2026-03-04T08:05:00Z").
std::string isoPlain(Date date);

// Parses an internet date-time with or without a fraction; a fraction longer than
// milliseconds is cut to milliseconds. Nothing for any other text.
std::optional<Date> parse(std::string_view text);

// The local moment of day "yyyy-MM-dd" at "HH:mm".
std::optional<Date> local(std::string_view day, std::string_view hm);

// The moment the local day after `day` starts; distantFuture() when `day` does not parse.
Date dayEnd(std::string_view day);

}  // namespace Clock
}  // namespace tidewell
