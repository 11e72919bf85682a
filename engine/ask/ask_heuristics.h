// AskHeuristics: tables and patterns shared by questions about the user's history
// and the history index: stop words of questions, terminal applications, and the
// text of the application's own panels.
#pragma once

#include <string>
#include <unordered_set>

#include "common/regex.h"

namespace tidewell::AskHeuristics {

// French and English stop words of questions, each in its folded form.
const std::unordered_set<std::string>& stop();
// Lower-case names of terminal applications (macOS and Linux).
const std::unordered_set<std::string>& terminals();
// Captured text of the application's own panels (case-sensitive).
const Regex& tidewellUI();

}  // namespace tidewell::AskHeuristics
