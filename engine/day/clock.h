// Clock: the engine's one place for turning moments into text and back. Fixed
// formats use the en_US_POSIX rules and the current time zone (TZ is re-read at
// each call), independent of the user's locale.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
// EEEE, EEE; other characters stand for themselves. Parsing is strict: every
// field must be in range ("25:00" fails) and the whole text must be used.
class Formatter {
 public:
  explicit Formatter(std::string format) : format_(std::move(format)) {}
  std::string string(Date date) const;
  std::optional<Date> date(std::string_view text) const;
  const std::string& format() const { return format_; }

 private:
  std::string format_;
};

// A new formatter for `format` in the current time zone.
Formatter formatter(std::string format);

// Internet date-time in the current time zone with its offset, no fraction
// ("2026-03-04T09:05:00+01:00"; "Z" only where the offset is zero).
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
