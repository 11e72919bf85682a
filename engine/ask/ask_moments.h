// AskHeuristics, turning what was found for a question into numbered moments: the
// rows found by the plan's searches (privacy-filtered, one per place, spread over the
// searches) and the recorder's activity summary of the period (a digest for the
// prompt and moments from its text snippets).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ask/ask_records.h"
#include "common/json_fwd.h"
#include "day/clock.h"
#include "recorder/raw_row.h"

namespace tidewell::AskHeuristics {

// A captured row and the position in the plan of the query that found it.
struct FoundRow {
  RawRow row;
  int query = 0;
  bool operator==(const FoundRow&) const = default;
};

// The rows that may be shown, newest per place, picked round-robin over the queries
// (about 30, at most 3 from terminals), as moments numbered from 1, newest first.
std::vector<AskMoment> moments(const std::vector<FoundRow>& rows,
                               const std::vector<std::string>& keywords, Date now,
                               std::string_view lang);

// The activity summary as prompt lines, and the addresses of its window lines.
struct Digest {
  std::string text;
  std::vector<std::string> urls;
  bool operator==(const Digest&) const = default;
};
Digest digest(const Json& summary);

// Moments from the summary's text snippets, numbered from `startRef`, leaving out
// frames the existing moments already show.
std::vector<AskMoment> snippetMoments(const Json& summary, const std::vector<std::string>& keywords,
                                      Date now, std::string_view lang, int64_t startRef,
                                      const std::vector<AskMoment>& existing);

}  // namespace tidewell::AskHeuristics
