#include "privacy/panel_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "common/bounds.h"
#include "common/damage_note.h"
#include "common/files.h"
#include "common/text.h"
#include "day/paths.h"

namespace tidewell::PanelLog {
namespace {

using std::chrono::seconds;

constexpr std::string_view kShown = "shown";
constexpr std::string_view kHidden = "hidden";
constexpr off_t kSoftSize = 100'000;
constexpr auto kKeep = seconds(259'200);  // 3 days
// A log past kSoftSize is cut once its first line is this old, so that a cut, which
// keeps kKeep, comes once a day at most, not at every "shown" as the oldest line ages.
constexpr auto kCutAfter = kKeep + seconds(86'400);
constexpr size_t kHeadBytes = 40;

std::filesystem::path logPath() { return Paths::support() / "panels.log"; }

std::mutex& writeLock() {
  static std::mutex lock;
  return lock;
}

bool isUtf8(std::string_view bytes) { return Text::validUtf8(bytes) == bytes; }

// The log's newest lines, its last Bound::kPanelLogTailBytes at most, as UTF-8 text: however large
// the file has grown, only its end is read. Nothing when it is missing or not UTF-8.
std::optional<std::string> readText() {
  std::optional<std::string> bytes = Files::tail(logPath(), Bound::kPanelLogTailBytes + 1);
  if (!bytes) return std::nullopt;
  if (bytes->size() > Bound::kPanelLogTailBytes) {
    // The first line began before the part read: only its end is there.
    const size_t end = bytes->find('\n');
    bytes->erase(0, end == std::string::npos ? bytes->size() : end + 1);
  }
  if (!isUtf8(*bytes)) return std::nullopt;
  return bytes;
}

std::vector<std::string_view> split(std::string_view text, char sep, bool keepEmpty) {
  std::vector<std::string_view> out;
  size_t from = 0;
  while (true) {
    size_t to = text.find(sep, from);
    std::string_view piece = text.substr(from, to == std::string_view::npos ? to : to - from);
    if (keepEmpty || !piece.empty()) out.push_back(piece);
    if (to == std::string_view::npos) return out;
    from = to + 1;
  }
}

// The time in the first tab-separated piece of a line (empty pieces dropped).
std::optional<Date> leadingTime(std::string_view line) {
  auto pieces = split(line, '\t', false);
  if (pieces.empty()) return std::nullopt;
  return Clock::parse(pieces.front());
}

struct Event {
  Date at;
  std::string panel;
  bool shown = false;
};

// The event of a well-formed line: three tab-separated pieces, the first a time.
std::optional<Event> event(std::string_view line) {
  auto pieces = split(line, '\t', true);
  if (pieces.size() != 3) return std::nullopt;
  auto at = Clock::parse(pieces[0]);
  if (!at) return std::nullopt;
  return Event{*at, std::string(pieces[1]), pieces[2] == kShown};
}

// The well-formed lines of the log, in file order.
std::vector<Event> events(std::string_view text) {
  std::vector<Event> out;
  for (auto line : split(text, '\n', false)) {
    if (auto e = event(line)) out.push_back(std::move(*e));
  }
  return out;
}

// What was last said of a log that is refused; under writeLock().
DamageNote& refusal() {
  static DamageNote said;
  return said;
}

// Writes the whole line at the end of the log, or nothing of it; false when the log
// cannot be opened. A log that is a symbolic link is never written through, and said
// so once for as long as it stays.
bool writeLine(const std::string& line) {
  int fd = -1;
  try {
    fd = Files::openOwn(logPath(), O_WRONLY | O_APPEND | O_CREAT);
  } catch (const FileError& e) {
    if ((e.code() == ELOOP || e.code() == Files::kNotRegularFile) &&
        refusal().fresh(logPath(), e.what()))
      std::fprintf(stderr, "Tidewell: %s, not written\n", e.what());
    return false;
  }
  refusal().clear();
  struct stat before {};
  bool sized = ::fstat(fd, &before) == 0;
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0 && static_cast<size_t>(n) < line.size() && sized) {
    // A cut line would glue itself to the next one: take it back.
    int rc = ::ftruncate(fd, before.st_size);
    (void)rc;
  }
  ::close(fd);
  return true;
}

// The time of the file's first line, from its first bytes alone: whether a cut is due is
// asked at each panel shown, without reading the log. The cut reads what the readers read.
std::optional<Date> headTime() {
  const std::optional<std::string> head = Files::part(logPath(), 0, kHeadBytes);
  if (!head || head->empty() || !isUtf8(*head)) return std::nullopt;
  return leadingTime(*head);
}

bool oldestIsStale(Date now) {
  auto first = headTime();
  return first && now - *first >= kCutAfter;
}

void prune(Date now) {
  auto text = readText();
  if (!text) return;
  std::string kept;
  for (auto line : split(*text, '\n', false)) {
    auto at = leadingTime(line);
    if (!at || now - *at >= kKeep) continue;
    if (!kept.empty()) kept += '\n';
    kept += line;
  }
  kept += '\n';
  try {
    Files::writeAtomic(logPath(), kept, Bound::kPanelLogBytes);
  } catch (const FileError&) {
  }
}

void append(std::string_view panel, std::string_view event, Date at) {
  std::lock_guard guard(writeLock());
  std::string line = Clock::isoFrac(at);
  line.append("\t").append(panel).append("\t").append(event).append("\n");
  try {
    Files::ensureDir(Paths::support());
  } catch (const FileError&) {
  }
  if (!writeLine(line) || event != kShown) return;
  struct stat st {};
  if (::stat(logPath().c_str(), &st) != 0) return;
  // A log well past what the readers read of it is cut as well, whatever its first line
  // (a damaged one may hold no time): nobody would read the lines it drops.
  if (st.st_size > kSoftSize &&
      (st.st_size > static_cast<off_t>(Bound::kPanelLogBytes) || oldestIsStale(at)))
    prune(at);
}

}  // namespace

void shown(std::string_view panel, Date at) { append(panel, kShown, at); }

void hidden(std::string_view panel, Date at) { append(panel, kHidden, at); }

void closeDangling(Date now) {
  auto text = readText();
  if (!text) return;
  std::map<std::string, Date> open;
  for (auto& e : events(*text)) {
    if (e.shown) {
      open[e.panel] = e.at;
    } else {
      open.erase(e.panel);
    }
  }
  for (const auto& [panel, at] : open) append(panel, kHidden, std::min(at + seconds(60), now));
}

std::optional<Date> start() {
  auto text = readText();
  if (!text) return std::nullopt;
  for (auto line : split(*text, '\n', false)) {
    if (auto e = event(line)) return e->at;
  }
  return std::nullopt;
}

std::vector<Period> periods(Date now) {
  auto text = readText();
  if (!text) return {};
  auto list = events(*text);
  std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) {
    if (a.at != b.at) return a.at < b.at;
    return a.shown && !b.shown;
  });
  constexpr auto cap = seconds(600);
  std::vector<Period> raw;
  std::map<std::string, Date> open;
  for (const auto& e : list) {
    auto it = open.find(e.panel);
    if (e.shown) {
      if (it != open.end()) raw.push_back({it->second, std::min(it->second + cap, e.at)});
      open[e.panel] = e.at;
    } else if (it != open.end()) {
      raw.push_back({it->second, e.at});
      open.erase(it);
    }
  }
  for (const auto& [panel, at] : open) raw.push_back({at, std::min(at + cap, now)});
  for (auto& p : raw) {
    p.start -= seconds(1);
    p.end += seconds(2);
  }
  std::stable_sort(raw.begin(), raw.end(),
                   [](const Period& a, const Period& b) { return a.start < b.start; });
  std::vector<Period> merged;
  for (const auto& p : raw) {
    if (!merged.empty() && p.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, p.end);
    } else {
      merged.push_back(p);
    }
  }
  return merged;
}

bool covers(const std::vector<Period>& periods, Date date) {
  auto it = std::lower_bound(periods.begin(), periods.end(), date,
                             [](const Period& p, Date d) { return p.end < d; });
  return it != periods.end() && it->start <= date;
}

}  // namespace tidewell::PanelLog
