// AskHeuristics: tables, patterns and small text helpers shared by questions about
// the user's history and the history index: stop words of questions, terminal
// applications, the text of the application's own panels, time labels and the
// recorder's framing of captured text.
#pragma once

#include <string>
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

// The display label of a capture time: "HH:mm" today, "yesterday HH:mm" ("hier"
// in French), else the day ("EEE d MMM" in French or English) and the time.
std::string label(Date date, Date now, std::string_view lang);
// Captured text without the recorder's framing ("frame=… | body:" prefixes and
// "(truncated N chars)" marks); any other text unchanged.
std::string readable(std::string_view text);

}  // namespace tidewell::AskHeuristics
