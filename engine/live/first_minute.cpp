#include "live/first_minute.h"

#include "day/clock.h"
#include "day/today_file.h"
#include "detector/detector.h"

namespace tidewell::FirstMinute {

double neededMinutes() {
  static const double minutes = Detector::coldStartMinutes();
  return minutes;
}

bool isEarlierStretch(const TodayFile& file) {
  const std::vector<std::string>& window = file.source.window;
  if (window.empty()) return false;
  std::optional<Date> end = Clock::parse(window.back());
  std::optional<Date> generated = Clock::parse(file.generated_at);
  return end && generated && Clock::seconds(*generated, *end) > 1200;
}

}  // namespace tidewell::FirstMinute
