// AskHeuristics: tables, patterns and small text helpers shared by questions about
// the user's history and the history index: stop words of questions, terminal
// applications, the text of the application's own panels, time labels and the
// recorder's framing of captured text.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "common/regex.h"
#include "day/clock.h"

namespace tidewell::AskHeuristics {

// French and English stop words of questions, each in its folded form.
const std::unordered_set<std::string>& stop();
// Lower-case names of terminal applications (macOS and Linux).
const std::unordered_set<std::string>& terminals();
// Captured text of the application's own panels (case-sensitive).
const Regex& tidewellUI();

// How the moments of a search or a question are dated, seen from `now`: their
// display labels, "HH:mm" today, "yesterday HH:mm" ("hier" in French), else the day
// ("EEE d MMM" in French or English) and the time; and their internet date-time
// (Clock::isoFmt), in the time zone the process read last (see Clock::Formatter).
class Labels {
 public:
  Labels(Date now, std::string_view lang);
  std::string operator()(Date date) const;
  std::string at(Date date) const { return iso_.string(date); }

 private:
  bool french_;
  Clock::Formatter clock_ = Clock::formatter("HH:mm");
  Clock::Formatter day_ = Clock::formatter("yyyy-MM-dd");
  Clock::Formatter iso_ = Clock::formatter(std::string(Clock::kIsoFormat));
  std::string today_;
  std::string yesterday_;
};
// The label of one capture time.
std::string label(Date date, Date now, std::string_view lang);
// Captured text without the recorder's framing ("frame=… | body:" prefixes and
// "(truncated N chars)" marks); any other text unchanged.
std::string readable(std::string_view text);

}  // namespace tidewell::AskHeuristics
