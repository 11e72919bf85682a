/*
 * Builds the messages for replies cut off at a limit, one for the user and one for the log, from
 * the same formatted amount.
 */
#include "common/transport_error.h"

#include <cmath>

namespace tidewell {

LimitReached LimitReached::size(size_t bytes, Span span) {
  std::string amount = std::to_string(bytes) + " bytes";
  // Zero divides evenly too, so it is checked first and stays "0 bytes". 16777216 gives "16 MB",
  // 2048 gives "2 KB" and 1536 stays "1536 bytes".
  if (bytes && bytes % (1 << 20) == 0)
    amount = std::to_string(bytes >> 20) + " MB";
  else if (bytes && bytes % 1024 == 0)
    amount = std::to_string(bytes >> 10) + " KB";
  const char* bound = span == Span::line     ? "line length"
                      : span == Span::stream ? "stream total"
                                             : "reply size";
  return LimitReached("sent more than " + amount, false, std::string(bound) + " limit, " + amount);
}

LimitReached LimitReached::values(size_t values) {
  return LimitReached("sent more than " + std::to_string(values) + " JSON values in one piece",
                      false, "JSON values limit, " + std::to_string(values) + " in one piece");
}

LimitReached LimitReached::time(double seconds) {
  // Rounded up before the unit is chosen: 119.5 becomes 120 and reads "2 min", while 60 stays "60
  // s" and 150 stays "150 s".
  const auto whole = static_cast<long long>(std::ceil(seconds));
  const std::string span = whole >= 120 && whole % 60 == 0 ? std::to_string(whole / 60) + " min"
                                                           : std::to_string(whole) + " s";
  return LimitReached("did not finish within " + span, true, "total time limit, " + span);
}

std::string LimitReached::sentence(const std::string& who) const {
  return who + " " + what() +
         (timedOut() ? ", so Tidewell stopped waiting." : ", so Tidewell stopped reading it.");
}

}  // namespace tidewell
