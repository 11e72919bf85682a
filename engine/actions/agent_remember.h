// AgentRemember: before the agent plans an item, a small breadth-first recall over
// the user's history: the item's own words are the first search terms, the passages
// found give further terms, and the search stops when nothing new turns up, after
// 20 lookups, after 60 s, or at 30 passages. The lookup is handed in; indexLookup()
// builds the standard one over the local history index. It only reads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "day/clock.h"
#include "day/item.h"

namespace tidewell {

class SearchIndex;

// One passage found.
struct AgentHit {
  std::string key;  // its identity in its source (the index row's id)
  std::string t;    // "HH:mm"
  std::string app;  // the application, or "Conversation" for audio
  std::string window;
  std::string text;  // an excerpt around the term, credentials masked
  bool operator==(const AgentHit&) const = default;
};

namespace AgentRemember {

inline constexpr size_t maxLookups = 20;
inline constexpr double maxSeconds = 60;
inline constexpr size_t maxHits = 30;

using Lookup = std::function<std::vector<AgentHit>(const std::string& term)>;

// The text helpers the recall shares with questions about the history: the search
// terms of a text (at most 4, most important first) and a masked excerpt of a text
// around the first of the keywords found, `width` characters either side.
struct Words {
  std::function<std::vector<std::string>(std::string_view text)> keywords;
  std::function<std::string(std::string_view text, const std::vector<std::string>& keywords,
                            size_t width)>
      snippet;
};

struct Result {
  std::vector<AgentHit> hits;      // in the order found, at most 30
  std::vector<std::string> terms;  // every term looked up, in order
  std::string stopped;             // "done", "ceiling" or "time"
  bool operator==(const Result&) const = default;
};

// The search terms of the item's title, words, step and evidence quotes.
std::vector<std::string> seeds(const Item& item, const Words& words);
// The recall; `now` is read at the start and before each lookup.
Result run(const std::vector<std::string>& seeds, const NowFn& now, const Lookup& lookup,
           const Words& words);
// Up to 6 rows of the index's last 7 days before `now` per term; nothing while the
// index is empty.
Lookup indexLookup(SearchIndex& index, Date now, Words words);

}  // namespace AgentRemember
}  // namespace tidewell
