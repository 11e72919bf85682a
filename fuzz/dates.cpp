// Dates read from captured text and files: due dates, internet date-times and the
// fixed formats.
#include <cstring>

#include "day/clock.h"
#include "detector/due_date.h"
#include "fuzz_input.h"

using namespace tidewell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  const std::string text(fuzz::text(data, size));
  // A fixed reference day makes relative dates, and so a replayed input, come out the same
  // whatever the real clock says.
  static const Date day0 = *Clock::parse("2026-03-04T00:00:00Z");
  bool ambiguous = false;
  DueDate::explicitDate(text, day0, ambiguous);
  DueDate::relative(text, day0, ambiguous);
  DueDate::hint({text}, {text}, ItemKind::email, day0);
  if (auto d = Clock::parse(text)) {
    // Text that parse refuses skips this check.
    fuzz::require(Clock::parse(Clock::isoFrac(*d)) == d, "date-time round trip");
    Clock::seconds(*d, Clock::distantFuture());
    Clock::seconds(Date{}, *d);
  }
  for (const char* format : {"yyyy-MM-dd", "HH:mm", "yyyy-MM-dd HH:mm", "d MMMM"})
    if (auto d = Clock::formatter(format).date(text)) Clock::formatter(format).string(*d);
  // The first eight bytes are taken as the raw bits of a double, so NaN, infinities and huge
  // values reach the conversion as well.
  if (size >= 8) {
    double seconds = 0;
    std::memcpy(&seconds, data, sizeof seconds);
    Clock::isoFrac(Clock::fromEpochSeconds(seconds));
  }
  return 0;
}
