// The coding-agent sessions of a period, found from the windows the recorder saw.
#include <algorithm>
#include <set>

#include "common/json_io.h"
#include "condenser/condenser_text.h"
#include "daystrip/day_strip.h"
#include "daystrip/row_fields.h"
#include "privacy/privacy.h"
#include "privacy/window_title.h"
#include "recorder/recorder_wire.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

// The reply's "data" rows, or nothing when the list is missing or empty.
const Json* firstRow(const Json& reply) {
  auto data = reply.find("data");
  if (data == reply.end() || !data->is_array() || data->empty()) return nullptr;
  // Points into `reply`, which must outlive the pointer.
  return &data->front();
}

std::optional<int64_t> totalOf(const Json& reply) {
  auto pagination = reply.find("pagination");
  if (pagination == reply.end() || !pagination->is_object()) return std::nullopt;
  auto total = pagination->find("total");
  if (total == pagination->end() || !total->is_number_integer()) return std::nullopt;
  return total->get<int64_t>();
}

}  // namespace

// One activity summary names the windows; each agent session among them then costs up to two
// one-row searches, for its newest and its oldest row, which give its end and start.
std::vector<DayStrip::Agent> DayStrip::agents(Date from, Date to) {
  const std::string start = Clock::isoPlain(from), end = Clock::isoPlain(to);
  Json summary;
  try {
    summary = client.json("/activity-summary", {{"start_time", start},
                                                {"end_time", end},
                                                {"include_key_texts", "false"},
                                                {"include_snippets", "false"},
                                                {"include_memories", "false"},
                                                {"include_guidance", "false"}});
  } catch (const std::exception&) {
    // A failed summary looks the same to the caller as a period without agents.
    return {};
  }
  auto windows = summary.find("windows");
  if (windows == summary.end() || !windows->is_array()) return {};
  std::vector<Agent> found;
  std::set<std::string> seen;
  for (const Json& w : *windows) {
    if (!w.is_object()) continue;
    const std::string app = RecorderWire::app(w), window = RecorderWire::title(w);
    const auto kind = agentKind(app, window);
    // Judged on the raw window title, before any search is made for it.
    if (!kind || Privacy::classify(app, window, "").kind != Privacy::Verdict::Kind::open) continue;
    const auto task = agentTask(window);
    const std::string name = WindowTitle::clean(task ? task->second : window);
    const std::string key = agentKey(app, window);
    // An empty name does not claim its key. A claimed key stays claimed even when the searches
    // below find nothing, so a later window with the same key is skipped.
    if (name.empty() || !seen.insert(key).second) continue;
    // One row and a single character of text are enough: only the row's time and frame and the
    // reply's total are used.
    ScreenpipeClient::Query query = {
        {"content_type", "ocr"}, {"limit", "1"},    {"window_name", name},      {"app_name", app},
        {"start_time", start},   {"end_time", end}, {"max_content_length", "1"}};
    Json newestReply;
    try {
      newestReply = client.json("/search", query);
    } catch (const std::exception&) {
      continue;
    }
    const Json* newest = firstRow(newestReply);
    const auto total = totalOf(newestReply);
    if (!newest || !total || *total < 1) continue;
    // Declared outside the block below because `oldest` may point into it until the session is
    // added.
    Json oldestReply;
    const Json* oldest = newest;
    if (*total > 1) {
      // The first row is taken as the newest, so the last one is the oldest: of 40 rows it is at
      // offset 39. With a single row, that row is both ends.
      query["offset"] = std::to_string(*total - 1);
      try {
        oldestReply = client.json("/search", query);
        // When this search fails or comes back empty, `oldest` stays the newest row and the
        // session starts where it ends.
        if (const Json* row = firstRow(oldestReply)) oldest = row;
      } catch (const std::exception&) {
      }
    }
    const auto first = moment(*oldest), last = moment(*newest);
    if (!first || !last) continue;
    found.push_back({"scr-" + stableID(key), name, *kind, app, first->t, last->t, last->frame_id,
                     std::nullopt, "screen", last->ts});
    // The cap counts sessions in the order of the summary's windows; the sort below only arranges
    // those already kept.
    if (found.size() == maxAgents) break;
  }
  // Sessions with equal starts stay in the order they were found.
  std::stable_sort(found.begin(), found.end(),
                   [](const Agent& a, const Agent& b) { return a.start < b.start; });
  return found;
}

}  // namespace tidewell
