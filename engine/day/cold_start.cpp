/*
 * Reads the cold-start minutes from the environment, taking the default for a missing or unusable
 * value.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "day/config.h"

namespace tidewell {

double Config::coldStartMinutes() {
  constexpr double kDefault = 30;
  const char* raw = std::getenv("TIDEWELL_COLD_START_MIN");
  if (!raw) return kDefault;
  std::string_view text(raw);
  // from_chars() refuses a leading plus, so it is dropped and "+5" reads as 5.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || err != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return kDefault;
  }
  return value;
}

}  // namespace tidewell
