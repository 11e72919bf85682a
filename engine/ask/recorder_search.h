// AskSearch::recorder: looks for a question's searches directly in what the
// recorder captured: the period day by day (newest first) for each of the plan's
// first four queries, one fuller text per distinct window found (at most 12, at
// most 3 from terminals), and the audio for queries with a text. Time budgets stand
// in for cancellation: no day search after 18 s, no window fetch after 30 s. A
// failed search is counted, logged and kept, never thrown; so are day searches that
// stopped before the recorder's last match (one line for the question).
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "ask/ask_moments.h"
#include "ask/ask_records.h"
#include "day/clock.h"
#include "recorder/screenpipe_client.h"

namespace tidewell::AskSearch {

using LogFn = std::function<void(const std::string& line)>;

struct RecorderResult {
  std::vector<AskHeuristics::FoundRow> rows;
  int searches = 0;  // day searches started
  int failures = 0;  // day searches that failed
  int cut = 0;       // day searches that stopped before the recorder's last match
  std::exception_ptr lastError;
};

// The recorder's filters of a query: "q", "app_name" and "window_name" for its
// present, non-empty fields.
ScreenpipeClient::Query filters(const AskQuery& query);

// Searches the plan's period; `started` is when the question arrived, on `now`'s
// clock. Only a stop request (Cancelled) is thrown.
RecorderResult recorder(ScreenpipeClient& client, const AskPlan& plan, Date started,
                        const NowFn& now, const LogFn& log);

}  // namespace tidewell::AskSearch
