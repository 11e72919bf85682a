// Detector: one detection pass turns the captured day into checked, merged
// unfinished items. Also the short error codes of the day file.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tidewell {

class Detector {
 public:
  // The day file's short code for a failure: "network", "screenpipe",
  // "screenpipe_refused", "invite", "apikey", "quota" or "claude".
  static std::string errorCode(const std::exception& error);
  static std::string errorCode(const std::exception_ptr& error);

  // Active minutes a window needs before the model is asked: TIDEWELL_COLD_START_MIN
  // when its whole text is a finite number (zero and negatives included), else 30.
  // Read from the environment at every call.
  static double coldStartMinutes();

  // The form in which evidence quotes and captured lines are compared: lower
  // case, curly quotes made straight, "…" as "...", every run of white space one
  // space, trimmed.
  static std::string norm(std::string_view text);
};

}  // namespace tidewell
