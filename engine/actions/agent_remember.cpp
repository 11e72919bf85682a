/*
 * Searches the history in widening rounds: it looks up the seed terms, takes new terms from the
 * passages found and looks those up too. The queue is first in, first out, so the seeds are used
 * up before any learnt term. Limits on lookups, time and hits end the loop, and the result records
 * why it stopped.
 */
#include "actions/agent_remember.h"

#include <deque>
#include <set>

#include "common/text.h"
#include "search/search_index.h"

namespace tidewell::AgentRemember {
namespace {

constexpr size_t kSeeds = 6;
constexpr size_t kLearnt = 4;
constexpr size_t kRows = 6;
constexpr size_t kWidth = 260;
constexpr auto kWeek = std::chrono::seconds(604800);

// Leading empty parts leave no separator: "", "a", "b" gives "a . b".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " . ") + p;
  return out;
}

}  // namespace

// The cut keeps the front of the list, so the order in which `words` returns its keywords decides
// which six survive.
std::vector<std::string> seeds(const Item& item, const Words& words) {
  std::vector<std::string> parts{item.title, item.say, item.step};
  for (const Evidence& e : item.evidence) parts.push_back(e.quote);
  std::vector<std::string> terms = words.keywords(joined(parts));
  if (terms.size() > kSeeds) terms.resize(kSeeds);
  return terms;
}

Result run(const std::vector<std::string>& seeds, const NowFn& now, const Lookup& lookup,
           const Words& words) {
  struct Pending {
    std::string term;
    bool seed;
  };
  const Date start = now();
  std::deque<Pending> queue;
  std::set<std::string> seen;
  for (const std::string& s : seeds) {
    // Seeds are queued even when they repeat; `seen` only keeps learnt terms from repeating a seed
    // or one another, compared in folded form.
    queue.push_back({s, true});
    seen.insert(Text::fold(s));
  }
  std::set<std::string> keys;
  Result result;
  auto finish = [&](const char* why) {
    result.stopped = why;
    return result;
  };
  while (true) {
    // Tested before the limits, so a run that empties the queue on its last allowed lookup reports
    // "done", not "ceiling".
    if (queue.empty()) return finish("done");
    if (result.terms.size() >= maxLookups) return finish("ceiling");
    // Time is checked between lookups only; a slow lookup is not interrupted.
    if (Clock::seconds(now(), start) >= maxSeconds) return finish("time");

    Pending next = queue.front();
    queue.pop_front();
    result.terms.push_back(next.term);
    std::vector<AgentHit> fresh;
    for (AgentHit& hit : lookup(next.term)) {
      // `keys` spans the whole run, so a passage found again under another term does not count as
      // fresh.
      if (keys.insert(hit.key).second) fresh.push_back(std::move(hit));
    }
    if (fresh.empty()) {
      // A seed that brings nothing new is passed over, but a learnt term that brings nothing new
      // ends the run, even with terms still queued.
      if (next.seed) continue;
      return finish("done");
    }
    result.hits.insert(result.hits.end(), fresh.begin(), fresh.end());
    if (result.hits.size() >= maxHits) {
      result.hits.resize(maxHits);
      return finish("done");
    }
    std::vector<std::string> texts;
    for (const AgentHit& hit : fresh) texts.push_back(hit.text);
    std::vector<std::string> learnt = words.keywords(joined(texts));
    if (learnt.size() > kLearnt) learnt.resize(kLearnt);
    for (const std::string& term : learnt) {
      if (seen.insert(Text::fold(term)).second) queue.push_back({term, false});
    }
  }
}

// The returned function holds a reference to `index`, which must outlive it. `now` is fixed here,
// so each lookup covers the same seven days however long the run takes.
Lookup indexLookup(SearchIndex& index, Date now, Words words) {
  return [&index, now, words = std::move(words)](const std::string& term) {
    std::vector<AgentHit> hits;
    if (index.count() == 0) return hits;
    auto rows = index.askRows(term, std::nullopt, std::nullopt, now - kWeek, now, kRows).rows;
    const auto hhmm = Clock::formatter("HH:mm");
    for (const IndexRow& row : rows) {
      // The row id becomes the hit's key, by which run() recognises duplicates.
      hits.push_back({std::to_string(row.id), hhmm.string(row.ts),
                      row.kind == "audio" ? "Conversation" : row.app, row.window,
                      words.snippet(row.text, {term}, kWidth)});
    }
    return hits;
  };
}

}  // namespace tidewell::AgentRemember
