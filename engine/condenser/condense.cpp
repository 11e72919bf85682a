// Condense: the pre-pass over every row (UI events, secret masking, window fill-in),
// the frames near secrets, the app's own screens, the privacy verdict of each place
// and the grouping of screen rows into places, then the finished timeline.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "common/secrets.h"
#include "common/text.h"
#include "condenser/audio_runs.h"
#include "condenser/condense_run.h"
#include "condenser/segment_shape.h"
#include "privacy/ai_chat.h"
#include "privacy/panel_log.h"
#include "privacy/self_ui.h"
#include "privacy/window_title.h"

namespace tidewell {
namespace {

using std::chrono::seconds;

constexpr char kSep = '\x01';
constexpr const char* kSelf = "Tidewell";
constexpr size_t kScanFrom = 8;    // bytes: shorter texts hold no secret
constexpr size_t kTypedOver = 11;  // characters of a typed text worth keeping
constexpr auto kFocusWithin = seconds(600);
constexpr auto kSecretNear = seconds(30);
constexpr double kLastRowSeconds = 10;
constexpr double kMaxGapSeconds = 120;
// What the tables of lines take for a line besides its text, about: its number, its
// facts and key, its place's entry and index, its counts and its turn in the picking.
constexpr size_t kLineBytes = 320;

std::string appName(const RawRow& row) { return row.app.empty() ? "Unknown" : row.app; }

bool isOwnWindow(const std::string& app, const std::string& window) {
  return app == kSelf || window == kSelf || window.starts_with("Tidewell \xC2\xB7") ||
         window.starts_with("Tidewell -");
}

}  // namespace

Timeline Condenser::condense(std::vector<RawRow> rows, Date from, Date to,
                             const std::vector<MeetingInfo>& meetings) const {
  return CondenseRun(*this, meetings, from, to).run(std::move(rows));
}

CondenseRun::CondenseRun(const Condenser& settings, const std::vector<MeetingInfo>& meetings,
                         Date from, Date to)
    : settings_(settings), meetings_(meetings), from_(from), to_(to) {}

Timeline CondenseRun::run(std::vector<RawRow> rows) {
  const auto count = static_cast<int64_t>(rows.size());
  prePass(std::move(rows));
  keepNewestText();
  const std::set<size_t> ownPanel =
      SelfUI(settings_.ownItems, settings_.ownDropped).panelRows(screen_, settings_.panelLogStart);
  findSecretFrames();
  for (const RawRow& row : screen_) placeOf_.push_back(&place(row));
  echo_.emplace(screen_);
  learnOwnAliases();
  mainPass(ownPanel);

  Timeline t;
  t.from = from_;
  t.to = to_;
  t.segments = screenSegments();
  t.activeMin = SegmentShape::minutes(totalDwell_);
  // Calls and conversation runs join after the screen segments; then, when the
  // window had audio, every segment is put in time order and numbered.
  AudioRuns::append(audio_, meetings_, to_, t.segments, keptOut_);
  t.rows = count;
  t.keptOut = std::move(keptOut_);
  if (secretCount_ > 0) t.secretRows = secretCount_;
  if (!secretFrames_.empty()) t.secretFrames.emplace(secretFrames_.begin(), secretFrames_.end());
  return t;
}

void CondenseRun::prePass(std::vector<RawRow> rows) {
  const auto audio = std::count_if(rows.begin(), rows.end(),
                                   [](const RawRow& r) { return r.kind == RawRow::Kind::audio; });
  const auto screen = std::count_if(rows.begin(), rows.end(),
                                    [](const RawRow& r) { return r.kind == RawRow::Kind::screen; });
  // Reserved whole, the lists never move a row: a scan can point at the last text
  // it read.
  audio_.reserve(static_cast<size_t>(audio));
  screen_.reserve(static_cast<size_t>(screen));
  Scans scans;
  for (RawRow& row : rows) {
    if (row.kind == RawRow::Kind::ui) {
      if (row.eventType == "window_focus" && !row.window.empty()) {
        focus_[appName(row)] = {row.date, row.window};
      } else if (row.eventType == "text" && Text::count(row.text) > kTypedOver) {
        typedByApp_[appName(row)].push_back(Text::norm(row.text));
      }
      continue;
    }
    std::vector<RawRow>& kept = row.kind == RawRow::Kind::audio ? audio_ : screen_;
    kept.push_back(std::move(row));
    RawRow& r = kept.back();
    if (r.text.size() >= kScanFrom && mask(r, scans)) {
      ++secretCount_;
      if (r.kind == RawRow::Kind::screen) secretTimes_.push_back(r.date);
    }
    if (r.kind == RawRow::Kind::screen && r.window.empty()) {
      auto f = focus_.find(appName(r));
      if (f != focus_.end() && r.date - f->second.first < kFocusWithin) {
        r.window = f->second.second;
      }
    }
  }
}

// Bounds what the tables of lines take: the newest screen rows keep their text while
// the distinct lines they bring stay within the budget; older rows lose it, and
// still count for their place, time and frame.
void CondenseRun::keepNewestText() {
  std::unordered_set<size_t> seen;  // hashes of the lines counted
  size_t cost = 0;
  const std::string* newer = nullptr;
  for (auto row = screen_.rbegin(); row != screen_.rend(); ++row) {
    if (cost > settings_.lineBytes) {
      std::string().swap(row->text);
      count(Condenser::kTextOverBudget);
      continue;
    }
    // A text shown again brings nothing new; lines as line feeds end them are close
    // enough for a count. A long line counts each of the lines it may be cut into.
    if (newer && *newer == row->text) continue;
    newer = &row->text;
    for (std::string_view rest = row->text; !rest.empty();) {
      const std::string_view line = rest.substr(0, rest.find('\n'));
      if (seen.insert(std::hash<std::string_view>()(line)).second) {
        cost += line.size() + kLineBytes * Condenser::piecesAtMost(line);
      }
      rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    }
  }
}

// Masks the credentials in a row's text; true when there were any. A text equal to
// the last one scanned for the same app and window is not scanned again.
bool CondenseRun::mask(RawRow& row, Scans& scans) {
  LastScan& last = scans[keyOf(row.app, row.window)];
  const bool seen = last.masked ? last.original == row.text : last.text && *last.text == row.text;
  if (!seen) {
    Secrets::Result scan = Secrets::scan(row.text);
    if (scan.count > 0) {
      last.original = row.text;
      last.masked = std::move(scan.text);
    } else {
      std::string().swap(last.original);
      last.masked.reset();
    }
  }
  last.text = &row.text;
  if (!last.masked) return false;
  row.text = *last.masked;
  return true;
}

// The parts joined with U+0001, in a buffer reused from call to call.
const std::string& CondenseRun::keyOf(std::string_view a, std::string_view b) {
  joined_.assign(a);
  joined_ += kSep;
  joined_ += b;
  return joined_;
}

const std::string& CondenseRun::keyOf(std::string_view a, std::string_view b, std::string_view c) {
  keyOf(a, b);
  joined_ += kSep;
  joined_ += c;
  return joined_;
}

void CondenseRun::findSecretFrames() {
  if (secretTimes_.empty()) return;
  std::sort(secretTimes_.begin(), secretTimes_.end());
  for (const RawRow& row : screen_) {
    if (!row.frameID) continue;
    auto near = std::lower_bound(secretTimes_.begin(), secretTimes_.end(), row.date - kSecretNear);
    if (near != secretTimes_.end() && *near <= row.date + kSecretNear) {
      secretFrames_.insert(*row.frameID);
    }
  }
}

const CondenseRun::Place& CondenseRun::place(const RawRow& row) {
  const std::string& memo = keyOf(row.app, row.window, row.url);
  auto found = places_.find(memo);
  if (found != places_.end()) return found->second;
  Place p;
  p.app = appName(row);
  p.appNo = apps_.add(p.app);
  p.window = WindowTitle::clean(row.window);
  p.own = isOwnWindow(p.app, p.window);
  p.verdict = Privacy::classify(p.app, p.window, row.url);
  p.assistant = AIChat::isAssistant(p.app, p.window, row.url);
  if (p.verdict.kind == Privacy::Verdict::Kind::open && !p.assistant) {
    p.kind = MessageDirection::kind(p.app, p.window, row.url);
    if (p.kind) p.peer = MessageDirection::peerTokens(p.app, row.window);
  }
  p.key = p.app + kSep + p.window;
  if (p.verdict.kind == Privacy::Verdict::Kind::secret) p.key += "\x01private";
  return places_.emplace(memo, std::move(p)).first->second;
}

bool CondenseRun::isOwnScreen(const Place& p, const RawRow& row, size_t i,
                              const std::set<size_t>& ownPanel) {
  if (p.own) {
    count("self:Tidewell");
  } else if (PanelLog::covers(settings_.panelPeriods, row.date)) {
    count("self-panel:Tidewell");
  } else if (ownPanel.contains(i)) {
    count("self-ui:Tidewell");
  } else {
    return false;
  }
  return true;
}

void CondenseRun::mainPass(const std::set<size_t>& ownPanel) {
  for (size_t i = 0; i < screen_.size(); ++i) {
    readScreenRow(i, ownPanel);
    // What the row adds now lives in its place's lines; letting its text go keeps
    // the peak memory of a large window close to the size of its rows.
    std::string().swap(screen_[i].text);
  }
}

void CondenseRun::readScreenRow(size_t i, const std::set<size_t>& ownPanel) {
  const RawRow& row = screen_[i];
  const Place& p = *placeOf_[i];
  if (isOwnScreen(p, row, i, ownPanel)) return;
  if (p.verdict.kind == Privacy::Verdict::Kind::secret) count("screen:" + p.app);
  Bucket& b = bucketFor(p);
  account(b, p, row, i);
  switch (p.verdict.kind) {
    case Privacy::Verdict::Kind::open:
      if (b.url.empty() && !row.url.empty()) b.url = Condenser::host(row.url);
      if (!row.frameID) break;
      ++b.nFrames;
      readRow(b, p, row);
      break;
    case Privacy::Verdict::Kind::titleOnly:
      count("screen-text:" + p.app);
      break;
    case Privacy::Verdict::Kind::secret:
      break;
  }
}

Bucket& CondenseRun::bucketFor(const Place& p) {
  auto [it, fresh] = buckets_.try_emplace(p.key);
  if (fresh) {
    Bucket& b = it->second;
    b.app = p.app;
    b.appNo = p.appNo;
    if (p.verdict.kind != Privacy::Verdict::Kind::secret) b.window = p.window;
    b.verdict = p.verdict;
    order_.push_back(p.key);
  }
  return it->second;
}

// Adds the row to its place: flags, time on screen (until the next screen row, at
// most 120 s; the window's last row counts 10 s), time and frame.
void CondenseRun::account(Bucket& b, const Place& p, const RawRow& row, size_t i) {
  if (p.assistant) b.assistant = true;
  if (!b.thread) b.thread = p.kind;
  const double gap =
      i + 1 < screen_.size() ? Clock::seconds(screen_[i + 1].date, row.date) : kLastRowSeconds;
  b.dwell += std::clamp(gap, 0.0, kMaxGapSeconds);
  b.times.push_back(row.date);
  if (row.frameID) {
    b.frames.push_back(*row.frameID);
    if (appFrameRows_.size() <= p.appNo) appFrameRows_.resize(p.appNo + 1);
    ++appFrameRows_[p.appNo];
  }
}

}  // namespace tidewell
