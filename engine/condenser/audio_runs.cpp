/*
 * Turns audio rows into timeline segments. build first has Meetings::split set the calls apart,
 * then groups the remaining rows into stretches of talk, cuts these into runs, keeps the wordiest
 * and samples each within a character budget. Rows of short stretches and thin runs are left out
 * but counted in keptOut. append merges the outcome into existing segments, sorts by start and
 * renumbers them all. Grouping compares each row with earlier ones, so it relies on rows in time
 * order.
 */
#include "condenser/audio_runs.h"

#include <algorithm>
#include <numeric>

#include "common/text.h"
#include "condenser/condenser_text.h"
#include "condenser/segment_shape.h"

namespace tidewell::AudioRuns {
namespace {

constexpr size_t kMinChars = 4;
constexpr size_t kLineChars = 300;
// A silence this long ends a stretch of talk.
constexpr double kStretchGap = 600;
// A run lasts at most this long from its first row.
constexpr double kRunSpan = 900;
// A last run shorter than this joins the run before it.
constexpr double kShortTail = 180;
// A stretch needs this many words to become runs.
constexpr int64_t kMinWords = 25;
// The run budgets share this many characters, each within [800, 2500].
constexpr int64_t kPool = 24000;
constexpr int64_t kMinBudget = 800;
constexpr int64_t kMaxBudget = 2500;

using Rows = std::vector<const RawRow*>;

// "a12", "s3": a letter and a number.
std::string numbered(char letter, size_t n) {
  std::string out(1, letter);
  out += std::to_string(n);
  return out;
}

int64_t words(const Rows& rows) {
  return std::accumulate(rows.begin(), rows.end(), int64_t{0}, [](int64_t sum, const RawRow* r) {
    return sum + Condenser::audioWords(r->text);
  });
}

// Needs at least one row, which holds for the groups built here: each is opened just before a row
// goes in.
double span(const Rows& rows) { return Clock::seconds(rows.back()->date, rows.front()->date); }

// Consecutive rows of at least 4 characters without a silence of 10 minutes.
std::vector<Rows> stretches(const std::vector<RawRow>& rows) {
  std::vector<Rows> out;
  for (const RawRow& row : rows) {
    // Rows this short are not counted in keptOut, and they do not bridge a silence, since the gap
    // runs from the last row kept.
    if (Text::count(row.text) < kMinChars) continue;
    if (out.empty() || Clock::seconds(row.date, out.back().back()->date) >= kStretchGap) {
      out.emplace_back();
    }
    out.back().push_back(&row);
  }
  return out;
}

// A stretch cut every 15 minutes; a last piece under 3 minutes joins the one before.
std::vector<Rows> runsOf(const Rows& stretch) {
  std::vector<Rows> out;
  for (const RawRow* row : stretch) {
    // Measured from the run's first row, not from the previous one: rows at 0, 890 and 900 s split
    // before the third.
    if (out.empty() || Clock::seconds(row->date, out.back().front()->date) >= kRunSpan) {
      out.emplace_back();
    }
    out.back().push_back(row);
  }
  // With rows at 0, 14, 15 and 17 minutes the last run spans only 2, so it joins the first, which
  // then exceeds kRunSpan. A lone run stays, however short.
  if (out.size() > 1 && span(out.back()) < kShortTail) {
    Rows& before = out[out.size() - 2];
    before.insert(before.end(), out.back().begin(), out.back().end());
    out.pop_back();
  }
  return out;
}

// The runs with the most words, at most kMaxRuns, in their order; the rows of the
// others are counted as "audio:thin".
std::vector<Rows> richest(std::vector<Rows> runs, std::map<std::string, int64_t>& keptOut) {
  if (runs.size() <= kMaxRuns) return runs;
  std::vector<int64_t> measure;
  measure.reserve(runs.size());
  for (const Rows& run : runs) measure.push_back(words(run));
  std::vector<size_t> order(runs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorting indexes leaves the runs in place, so the survivors can be written in time order. Of
  // runs with equal word counts the earlier wins.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return measure[a] > measure[b]; });
  std::vector<bool> stays(runs.size(), false);
  for (size_t k = 0; k < kMaxRuns; ++k) stays[order[k]] = true;
  std::vector<Rows> out;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (stays[i]) {
      out.push_back(std::move(runs[i]));
    } else {
      keptOut["audio:thin"] += static_cast<int64_t>(runs[i].size());
    }
  }
  return out;
}

Timeline::Segment conversation(const Rows& run, int64_t budget, size_t& lineCount,
                               const Clock::Formatter& hm) {
  Timeline::Segment s;
  s.app = "Conversation";
  // One row from the "input" device is enough to label the whole run as microphone.
  const bool mic =
      std::any_of(run.begin(), run.end(), [](const RawRow* r) { return r->device == "input"; });
  s.window = mic ? "audio · microphone" : "audio · system audio (could be a video/TV)";
  s.start = run.front()->date;
  s.end = run.back()->date;
  s.visits = {{hm.string(s.start), hm.string(s.end)}};
  s.activeMin = SegmentShape::minutes(span(run));
  std::vector<RawRow> rows;
  rows.reserve(run.size());
  for (const RawRow* r : run) rows.push_back(*r);
  for (const RawRow& row : Condenser::sampleAudio(rows, budget)) {
    // `lineCount` belongs to the caller and runs on across conversations, so no two lines of one
    // build share a reference.
    s.lines.push_back(line(numbered('a', ++lineCount), row, hm));
  }
  return s;
}

}  // namespace

Timeline::Line line(std::string ref, const RawRow& row, const Clock::Formatter& hm) {
  // The limit applies to the text after asData, so whatever that changes counts towards it.
  return {std::move(ref), hm.string(row.date),
          Text::prefix(Condenser::asData(row.text), kLineChars)};
}

Segments build(const std::vector<RawRow>& audio, const std::vector<MeetingInfo>& calls, Date to,
               size_t before) {
  Segments out;
  // The runs below hold pointers into split.rest, so `split` must live, with its rows unmoved,
  // until the conversations are built.
  Meetings::Split split = Meetings::split(audio, calls, to);
  out.calls = std::move(split.segments);

  std::vector<Rows> runs;
  for (const Rows& stretch : stretches(split.rest)) {
    if (words(stretch) < kMinWords) {
      out.keptOut["audio:short"] += static_cast<int64_t>(stretch.size());
      continue;
    }
    for (Rows& run : runsOf(stretch)) runs.push_back(std::move(run));
  }
  runs = richest(std::move(runs), out.keptOut);
  if (runs.empty()) return out;

  // Up to 9 runs get the full 2500 each; 12 would get 24000 / 12 = 2000. The return above keeps
  // the divisor from being zero.
  const int64_t budget =
      std::min(kMaxBudget, std::max(kMinBudget, kPool / static_cast<int64_t>(runs.size())));
  const Clock::Formatter hm = Clock::formatter("HH:mm");
  size_t lineCount = 0;
  for (const Rows& run : runs) {
    out.runs.push_back(conversation(run, budget, lineCount, hm));
    // Numbering continues after the `before` segments the caller has: with 3 of them the first run
    // is "s4". Calls get no id here.
    out.runs.back().id = numbered('s', before + out.runs.size());
  }
  return out;
}

void append(const std::vector<RawRow>& audio, const std::vector<MeetingInfo>& calls, Date to,
            std::vector<Timeline::Segment>& segments, std::map<std::string, int64_t>& keptOut) {
  // Without audio the segments keep their order and ids.
  if (audio.empty()) return;
  Segments built = build(audio, calls, to, segments.size());
  for (const auto& [key, count] : built.keptOut) keptOut[key] += count;
  std::move(built.runs.begin(), built.runs.end(), std::back_inserter(segments));
  std::move(built.calls.begin(), built.calls.end(), std::back_inserter(segments));
  // Stable, so on equal starts existing segments come before runs, and runs before calls.
  std::stable_sort(
      segments.begin(), segments.end(),
      [](const Timeline::Segment& a, const Timeline::Segment& b) { return a.start < b.start; });
  // Sorting may have moved segments between each other, so the ids are given anew, replacing those
  // from build.
  for (size_t i = 0; i < segments.size(); ++i) segments[i].id = numbered('s', i + 1);
}

}  // namespace tidewell::AudioRuns
