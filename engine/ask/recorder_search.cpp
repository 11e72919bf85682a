/*
 * Searches the recorder in two passes for each query: a wide one with short texts to learn which
 * windows match, then a narrow one per window for its longer text. One Run gathers the rows,
 * counts and last error of all the queries. Both time budgets count from the question's arrival,
 * so a slow early query leaves less time for later ones. Failed requests are absorbed where they
 * happen, while Cancelled is rethrown ahead of each catch-all.
 */
#include "ask/recorder_search.h"
#include "common/engine_error.h"
#include "privacy/window_title.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>

#include "common/bounds.h"
#include "common/cancelled.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "search/ask_heuristics.h"

namespace tidewell::AskSearch {

namespace {

constexpr size_t kQueries = 4;
// Counted afresh for each query, so four queries may yield up to 48 window rows, 12 of them from
// terminals.
constexpr size_t kWindows = 12;
constexpr int kTerminalWindows = 3;

bool debugging() { return std::getenv("TIDEWELL_ASK_DEBUG") != nullptr; }

// Pages each day search may read: all of them for a day or less, fewer for longer
// periods.
int64_t pageBudget(Date from, Date to) {
  // Rounded up to whole days: 24 hours gives 1 and 30 pages a search, 25 hours gives 2 and 15, a
  // week gives 7 and 4. Only an empty or reversed period falls below 1.
  const double days = std::ceil(Clock::seconds(to, from) / 86400);
  if (days < 1) return Bound::kAskDayPages;
  if (days <= 7) return Bound::kAskDayPages / static_cast<int64_t>(days);
  return 4;
}

Date startOfDay(Date date) {
  return Clock::local(Clock::formatter("yyyy-MM-dd").string(date), "00:00").value_or(date);
}

std::string windowKey(const RawRow& row) { return row.app + "|" + WindowTitle::clean(row.window); }

struct Run {
  ScreenpipeClient& client;
  const AskPlan& plan;
  Date started;
  const NowFn& now;
  const LogFn& log;
  RecorderResult result;

  double elapsed() const { return Clock::seconds(now(), started); }

  std::vector<RawRow> daySearches(const ScreenpipeClient::Query& query) {
    std::vector<RawRow> hits;
    const int64_t pages = pageBudget(plan.from, plan.to);
    for (Date cursor = plan.to; cursor > plan.from;) {
      if (elapsed() >= Bound::kAskDaySearchSeconds) break;
      // Taking off a second moves a cursor at midnight into the day before; without it the slice
      // would be empty and the cursor would stand still. Monday 10:00 to Wednesday 15:00 is read
      // as Wednesday from 00:00, all of Tuesday, then Monday from 10:00.
      const Date sliceStart = std::max(startOfDay(cursor - std::chrono::seconds(1)), plan.from);
      ++result.searches;
      try {
        auto read =
            client.searchQuery("all", sliceStart, cursor, pages, Bound::kAskDayTextChars, query);
        hits.insert(hits.end(), std::make_move_iterator(read.rows.begin()),
                    std::make_move_iterator(read.rows.end()));
        if (read.cut) ++result.cut;
      } catch (const Cancelled&) {
        throw;
      } catch (...) {
        ++result.failures;
        result.lastError = std::current_exception();
        log("ask: search failed (" + errorCode(result.lastError) + ")");
      }
      // Moves on after a failure too, so a failed day costs only its own rows.
      cursor = sliceStart;
    }
    return hits;
  }

  // The first screen row of each window, in order of first appearance.
  static std::vector<RawRow> windows(const std::vector<RawRow>& hits) {
    std::vector<RawRow> out;
    std::map<std::string, bool> seen;
    for (const RawRow& row : hits) {
      if (row.kind != RawRow::Kind::screen || Text::lower(row.app) == "tidewell") continue;
      if (seen.emplace(windowKey(row), true).second) out.push_back(row);
    }
    return out;
  }

  // The window's fuller text: the first screen row of one page that is not an own
  // panel; the window's own row when there is none or no time is left.
  RawRow fetch(const RawRow& window, ScreenpipeClient::Query query) {
    // The query is this call's own copy: the window's app and uncleaned title replace the broader
    // filters, while the search text, if present, still applies.
    if (!window.app.empty()) query["app_name"] = window.app;
    if (!window.window.empty()) query["window_name"] = window.window;
    if (elapsed() > Bound::kAskWindowSeconds) return window;
    try {
      // The period ends a second past the row already found, not at the plan's end. Rows may be
      // moved from, as the temporary reply lives until the loop ends.
      for (RawRow& row : client
                             .searchQuery("all", plan.from, window.date + std::chrono::seconds(1),
                                          1, Bound::kAskWindowTextChars, query)
                             .rows) {
        if (row.kind == RawRow::Kind::screen && !AskHeuristics::tidewellUI().contains(row.text)) {
          return std::move(row);
        }
      }
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      // The window keeps its first row.
    }
    return window;
  }

  void windowRows(const std::vector<RawRow>& windowList, const ScreenpipeClient::Query& query,
                  int position) {
    size_t taken = 0;
    int terminals = 0;
    for (const RawRow& window : windowList) {
      if (taken == kWindows) break;
      if (AskHeuristics::terminals().contains(Text::lower(window.app))) {
        // A terminal past the third is skipped without using up a place: of five terminals
        // followed by ten other windows, three terminals and nine others are taken.
        if (terminals == kTerminalWindows) continue;
        ++terminals;
      }
      result.rows.push_back({fetch(window, query), position});
      ++taken;
    }
  }

  // Searches by text alone, without the query's app and window filters, and reads one page for the
  // whole period. A failure here is not counted.
  void audio(const std::string& q, int position) {
    try {
      for (RawRow& row :
           client.searchQuery("audio", plan.from, plan.to, 1, Bound::kAskAudioTextChars, {{"q", q}})
               .rows) {
        result.rows.push_back({std::move(row), position});
      }
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      // No audio rows.
    }
  }

  void query(const AskQuery& askQuery, int position) {
    const ScreenpipeClient::Query query = filters(askQuery);
    if (query.empty()) return;
    const std::vector<RawRow> hits = daySearches(query);
    const std::vector<RawRow> windowList = windows(hits);
    if (debugging()) {
      log("ask: found " + std::to_string(hits.size()) + " rows, " +
          std::to_string(windowList.size()) + " windows");
    }
    windowRows(windowList, query, position);
    if (query.contains("q")) audio(query.at("q"), position);
  }
};

}  // namespace

ScreenpipeClient::Query filters(const AskQuery& query) {
  ScreenpipeClient::Query out;
  if (query.q && !query.q->empty()) out["q"] = *query.q;
  if (query.app && !query.app->empty()) out["app_name"] = *query.app;
  if (query.window && !query.window->empty()) out["window_name"] = *query.window;
  return out;
}

RecorderResult recorder(ScreenpipeClient& client, const AskPlan& plan, Date started,
                        const NowFn& now, const LogFn& log) {
  Run run{client, plan, started, now, log, {}};
  for (size_t i = 0; i < plan.queries.size() && i < kQueries; ++i) {
    run.query(plan.queries[i], static_cast<int>(i));
  }
  if (run.result.cut >= 1) {
    log("ask: " + std::to_string(run.result.cut) +
        " day search(es) stopped at their page budget with more matches left unread");
  }
  // A member of a local is not moved implicitly on return, so without the move the rows would be
  // copied.
  return std::move(run.result);
}

}  // namespace tidewell::AskSearch
