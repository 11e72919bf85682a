// Condense: line picking. Each segment gets the most telling of its place's lines
// within its share of the budget: text repeated across windows or on many frames
// of an app and text that is not made of words go first; then, in an AI chat, what
// the person typed, then the most recent lines, then the best-scored ones; the
// picked lines end in time order.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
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
  double value;  // score + 0.3 ln(n)
};

// The lines picked for one segment and the characters they use.
class Picker {
 public:
  using LineOf = std::function<Timeline::Line(const LineTable::Entry&)>;
  // Picks among `picks`, whose texts are in `texts`; `line` makes a timeline line.
  Picker(const std::vector<Pick>& picks, const TextPool& texts, int64_t budget, LineOf line)
      : picks_(picks), texts_(texts), budget_(budget), line_(std::move(line)) {}

  // Takes lines in the given order while they fit under `limit`. Below the whole
  // budget, the first line that does not fit ends the pass; at the whole budget it
  // is skipped, so shorter lines further down still fill the space. A line whose
  // letters and numbers (its first 60) are under 8, or those of a line taken, is
  // passed over.
  void take(const std::vector<uint32_t>& order, int64_t limit) {
    for (uint32_t i : order) {
      const Pick* c = &picks_[i];
      const int64_t cost = static_cast<int64_t>(c->entry->chars) + kLineCost;
      const bool fits = used_ + cost <= limit;
      // Past the room of the whole budget a line is skipped either way.
      if (!fits && limit >= budget_) continue;
      std::string dedup = Condenser::key(texts_[c->entry->line], kDedupKey);
      if (dedup.size() < kMinDedupKey || Text::count(dedup) < kMinDedupKey) continue;
      if (taken_.contains(dedup)) continue;
      if (!fits) return;
      taken_.insert(std::move(dedup));
      used_ += cost;
      lines_.push_back(line_(*c->entry));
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
  const std::vector<Pick>& picks_;
  const TextPool& texts_;
  int64_t budget_;
  LineOf line_;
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

// How many places show each line key, and whether they are of one app.
void CondenseRun::countKeys() {
  keyBuckets_.assign(keyLines_.size(), 0);
  keyApps_.assign(keyLines_.size(), kMixedApps);
  // The last place that counted each key, + 1: a place counts a key once.
  std::vector<uint32_t> countedBy(keyLines_.size(), 0);
  for (size_t i = 0; i < order_.size(); ++i) {
    const Bucket& b = buckets_.at(order_[i]);
    for (const auto& e : b.lines.entries()) {
      if (countedBy[e.key] == i + 1) continue;
      countedBy[e.key] = static_cast<uint32_t>(i + 1);
      if (++keyBuckets_[e.key] == 1) {
        keyApps_[e.key] = b.appNo;
      } else if (keyApps_[e.key] != b.appNo) {
        keyApps_[e.key] = kMixedApps;
      }
    }
  }
}

// Whether a line key is boilerplate: in three places or more, in two windows of
// one app, or on a quarter or more of an app's framed rows.
bool CondenseRun::isRepeat(uint32_t app, uint32_t key) const {
  // Below three places, two windows of one app are both places of the key.
  static_assert(kInBuckets == 3 && kInAppWindows == 2);
  if (keyBuckets_[key] >= kInBuckets) return true;
  if (keyBuckets_[key] == kInAppWindows && keyApps_[key] == app) return true;
  const int64_t framed = app < appFrameRows_.size() ? appFrameRows_[app] : 0;
  if (framed < kMinFramedRows) return false;
  const uint32_t* rows = appKeyRows_.find(ofApp(app, key));
  return static_cast<double>(rows ? *rows : 0) / static_cast<double>(framed) >= kFrameShare;
}

std::vector<Timeline::Line> CondenseRun::pickLines(const Bucket& b, int64_t budget) const {
  std::vector<Pick> kept;
  kept.reserve(b.lines.entries().size());
  for (const auto& e : b.lines.entries()) {
    const std::string_view text = lines_[e.line];
    if (isRepeat(b.appNo, e.key) || Condenser::words(text) < 2) continue;
    if (Condenser::letterShare(text, e.chars) < kMinLetterShare) continue;
    const double value =
        Condenser::score(text, e.chars) + 0.3 * std::log(static_cast<double>(e.info.n));
    kept.push_back({&e, value});
  }
  std::vector<uint32_t> byScore(kept.size());
  std::iota(byScore.begin(), byScore.end(), 0);
  std::stable_sort(byScore.begin(), byScore.end(),
                   [&](uint32_t x, uint32_t y) { return kept[x].value > kept[y].value; });
  std::vector<uint32_t> byRecency = byScore;
  std::stable_sort(byRecency.begin(), byRecency.end(), [&](uint32_t x, uint32_t y) {
    return kept[x].entry->info.t > kept[y].entry->info.t;
  });

  Picker picker(kept, lines_, budget, [&](const LineTable::Entry& e) { return lineOf(e); });
  if (b.assistant) {
    std::vector<uint32_t> own;
    std::copy_if(byScore.begin(), byScore.end(), std::back_inserter(own),
                 [&](uint32_t c) { return kept[c].entry->info.you; });
    picker.take(own, budget / 4);
  }
  picker.take(byRecency, static_cast<int64_t>(static_cast<double>(budget) * 0.35));
  picker.take(byScore, budget);
  return picker.finish();
}

Timeline::Line CondenseRun::lineOf(const LineTable::Entry& e) const {
  const Condenser::LineInfo& info = e.info;
  Timeline::Line line;
  line.ref = std::string("f").append(std::to_string(info.frame));
  line.t = clock_.hm(info.t);
  line.text = lines_[e.line];
  if (info.you) {
    line.you = true;
  } else {
    if (info.from != Condenser::LineInfo::kNoName) line.from = Condenser::asData(names_[info.from]);
    if (info.answered) line.answered = true;
  }
  return line;
}

}  // namespace tidewell
