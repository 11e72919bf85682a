// Condense: line picking. Each segment gets the most telling of its place's lines
// within its share of the budget: text repeated across windows or on many frames
// of an app and text that is not made of words go first; then, in an AI chat, what
// the person typed, then the most recent lines, then the best-scored ones; the
// picked lines end in time order.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "common/text.h"
#include "condenser/condense_run.h"

namespace tidewell {
namespace {

constexpr int64_t kInBuckets = 3;      // a key in this many places is boilerplate
constexpr int64_t kInAppWindows = 2;   // ... in this many windows of one app
constexpr int64_t kMinFramedRows = 8;  // framed rows an app needs for the frame share
constexpr double kFrameShare = 0.25;
constexpr double kMinLetterShare = 0.5;
constexpr size_t kDedupKey = 60;
constexpr size_t kMinDedupKey = 8;
constexpr int64_t kLineCost = 16;

struct Pick {
  const LineTable::Entry* entry;
  double value;       // score + 0.3 ln(n)
  std::string t;      // "HH:mm"
  std::string dedup;  // letters and numbers, at most 60; empty when under 8
};

// The lines picked for one segment and the characters they use.
class Picker {
 public:
  explicit Picker(int64_t budget) : budget_(budget) {}

  // Takes lines in the given order while they fit under `limit`. Below the whole
  // budget, the first line that does not fit ends the pass; at the whole budget it
  // is skipped, so shorter lines further down still fill the space.
  void take(const std::vector<const Pick*>& order, int64_t limit) {
    for (const Pick* c : order) {
      if (c->dedup.empty() || taken_.contains(c->dedup)) continue;
      const int64_t cost = static_cast<int64_t>(c->entry->chars) + kLineCost;
      if (used_ + cost > limit) {
        if (limit < budget_) return;
        continue;
      }
      taken_.insert(c->dedup);
      used_ += cost;
      lines_.push_back(lineOf(*c));
    }
  }

  // The picked lines by time, then by reference as text.
  std::vector<Timeline::Line> finish() {
    std::stable_sort(lines_.begin(), lines_.end(), [](const auto& a, const auto& b) {
      return a.t != b.t ? a.t < b.t : a.ref < b.ref;
    });
    return std::move(lines_);
  }

 private:
  static Timeline::Line lineOf(const Pick& c) {
    const Condenser::LineInfo& info = c.entry->info;
    Timeline::Line line;
    line.ref = info.ref;
    line.t = c.t;
    line.text = c.entry->text;
    if (info.you) {
      line.you = true;
    } else {
      if (info.from) line.from = Condenser::asData(*info.from);
      if (info.answered) line.answered = true;
    }
    return line;
  }

  int64_t budget_;
  int64_t used_ = 0;
  std::unordered_set<std::string> taken_;
  std::vector<Timeline::Line> lines_;
};

}  // namespace

const std::string& ClockTexts::hm(Date date) const {
  auto [it, fresh] = texts_.try_emplace(date.time_since_epoch().count());
  if (fresh) it->second = format_.string(date);
  return it->second;
}

// How many places, and places of each app, show each line key.
void CondenseRun::countKeys() {
  for (const std::string& bucketKey : order_) {
    const Bucket& b = buckets_.at(bucketKey);
    std::unordered_set<std::string_view> keys;
    for (const auto& e : b.lines.entries()) keys.insert(e.key);
    KeyCounts& ofApp = appKeyBuckets_[b.app];
    for (std::string_view key : keys) {
      ++keyBuckets_[key];
      ++ofApp[key];
    }
  }
}

// Whether a line key is boilerplate: in three places or more, in two windows of
// one app, or on a quarter or more of an app's framed rows.
bool CondenseRun::isRepeat(const std::string& app, std::string_view key) const {
  auto at = [](const auto& map, const auto& k) -> int64_t {
    auto it = map.find(k);
    return it == map.end() ? 0 : it->second;
  };
  // The count of a key among an app's.
  auto ofApp = [&](const std::unordered_map<std::string, KeyCounts>& byApp) -> int64_t {
    auto counts = byApp.find(app);
    return counts == byApp.end() ? 0 : at(counts->second, key);
  };
  if (at(keyBuckets_, key) >= kInBuckets) return true;
  if (ofApp(appKeyBuckets_) >= kInAppWindows) return true;
  const int64_t framed = at(appFrameRows_, app);
  if (framed < kMinFramedRows) return false;
  return static_cast<double>(ofApp(appKeyRows_)) / static_cast<double>(framed) >= kFrameShare;
}

std::vector<Timeline::Line> CondenseRun::pickLines(const Bucket& b, int64_t budget) const {
  std::vector<Pick> kept;
  for (const auto& e : b.lines.entries()) {
    if (isRepeat(b.app, e.key) || Condenser::words(e.text) < 2) continue;
    if (Condenser::letterShare(e.text, e.chars) < kMinLetterShare) continue;
    const double value =
        Condenser::score(e.text, e.chars) + 0.3 * std::log(static_cast<double>(e.info.n));
    std::string dedup = Condenser::key(e.text, kDedupKey);
    if (dedup.size() < kMinDedupKey || Text::count(dedup) < kMinDedupKey) dedup.clear();
    kept.push_back({&e, value, clock_.hm(e.info.t), std::move(dedup)});
  }
  std::vector<const Pick*> byScore;
  for (const Pick& c : kept) byScore.push_back(&c);
  std::stable_sort(byScore.begin(), byScore.end(),
                   [](const Pick* a, const Pick* b) { return a->value > b->value; });
  std::vector<const Pick*> byRecency = byScore;
  std::stable_sort(byRecency.begin(), byRecency.end(), [](const Pick* a, const Pick* b) {
    return a->entry->info.t > b->entry->info.t;
  });

  Picker picker(budget);
  if (b.assistant) {
    std::vector<const Pick*> own;
    std::copy_if(byScore.begin(), byScore.end(), std::back_inserter(own),
                 [](const Pick* c) { return c->entry->info.you; });
    picker.take(own, budget / 4);
  }
  picker.take(byRecency, static_cast<int64_t>(static_cast<double>(budget) * 0.35));
  picker.take(byScore, budget);
  return picker.finish();
}

}  // namespace tidewell
