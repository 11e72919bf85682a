// The title rules that tell a coding agent's terminal session from any other window.
#include <unicode/utf16.h>

#include <algorithm>

#include "common/regex.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "daystrip/day_strip.h"
#include "daystrip/row_fields.h"
#include "privacy/window_title.h"

namespace tidewell {
namespace {

// The first Unicode scalar of a text, or nothing when it is empty.
std::optional<UChar32> firstScalar(std::string_view text) {
  const icu::UnicodeString u = Text::toUnicode(text);
  if (u.isEmpty()) return std::nullopt;
  return u.char32At(0);
}

// False for an empty text. The comparison uses a whole code point, so a character stored as a
// surrogate pair is never judged by one half.
bool startsWithMark(std::string_view text, const std::set<UChar32>& marks) {
  const auto c = firstScalar(text);
  return c && marks.count(*c);
}

// Names the agent itself, so no folder stands before it.
bool namesAnAgent(std::string_view segment) {
  const std::string lower = Text::lower(segment);
  return DayStrip::named(lower, "codex") || DayStrip::named(lower, "claude");
}

bool isTerminalSize(std::string_view segment) {
  // Anchored at both ends: "80x24" is a size, but "fix 80x24 layout" is not and can still be a
  // task.
  static const Regex size("^\\d+\\s*[x×]\\s*\\d+$");
  return size.contains(segment);
}

// A later title segment that can be the task: no "◂", not a shell or agent word.
bool canBeTask(std::string_view segment) {
  // These words rule out a segment only when they are all of it: "Bash" is refused after
  // lower-casing, "bash script cleanup" can be a task.
  static const std::set<std::string> never = {"claude", "codex", "node", "zsh",
                                              "-zsh",   "bash",  "fish", "sh"};
  const std::string lower = Text::lower(segment);
  return lower.find("◂") == std::string::npos && !never.count(lower) && !isTerminalSize(segment);
}

// What a later title segment says about the agent, if anything.
std::optional<std::string> segmentKind(const std::string& segment, bool first) {
  // Both patterns see lower-cased text and need "◂" or "(" before the name. "Fix tests (codex)"
  // matches, while the lookahead refuses "(codex-cli)".
  static const Regex codex("(◂|\\()\\s*codex(?![\\w.-])");
  static const Regex claude("(◂|\\()\\s*claude(?![\\w.-])");
  const std::string s = Text::lower(segment);
  if (codex.contains(s)) return "codex";
  // The bare name counts in later segments only; agentKind has already put the first one through
  // named().
  if (!first && s == "codex") return "codex";
  if (claude.contains(s)) return "claude";
  if (!first && (s == "claude" || s.find("claude code") != std::string::npos)) return "claude";
  // Tested against the narrower claudeMarks, so in "api - ⠋ build" the spinner does not make the
  // second segment a sign of Claude.
  if (!first && startsWithMark(segment, DayStrip::claudeMarks()) && Text::count(segment) >= 2)
    return "claude";
  return std::nullopt;
}

}  // namespace

const std::set<UChar32>& DayStrip::claudeMarks() {
  static const std::set<UChar32> marks = {0x2733, 0x273B, 0x2736, 0x273D, 0x2722, 0x2731};
  return marks;
}

const std::set<UChar32>& DayStrip::agentMarks() {
  static const std::set<UChar32> marks = [] {
    // Starts from claudeMarks, so a star added there also counts at the start of a title in
    // agentKind and agentTask.
    std::set<UChar32> m = claudeMarks();
    m.insert({0x00B7, 0x25D0, 0x25D1, 0x25D2, 0x25D3, 0x280B, 0x2819, 0x2839, 0x2838, 0x283C,
              0x2834, 0x2826, 0x2827, 0x2807, 0x280F, 0x23FA});
    return m;
  }();
  return marks;
}

bool DayStrip::named(std::string_view text, std::string_view name) {
  static const Regex wordGoesOn("^[\\w.-]");
  // starts_with must come first: substr throws when the text is shorter than the name. For
  // "codex", "codex: fix" passes and "codex-cli" fails.
  return text.starts_with(name) && !wordGoesOn.contains(text.substr(name.size()));
}

std::vector<std::string> DayStrip::titleSegments(std::string_view title) {
  // Each spaced dash becomes one \x01, which leaves a single separator to split on. Hyphens
  // without spaces, as in "day-strip", stay in their segment.
  std::string marked(title);
  for (const char* dash : {" — ", " – ", " - "}) {
    const std::string d(dash);
    for (size_t at = 0; (at = marked.find(d, at)) != std::string::npos;)
      marked.replace(at, d.size(), "\x01");
  }
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= marked.size()) {
    size_t to = marked.find('\x01', from);
    if (to == std::string::npos) to = marked.size();
    std::string piece = Text::trim(std::string_view(marked).substr(from, to - from));
    if (!piece.empty()) out.push_back(std::move(piece));
    from = to + 1;
  }
  return out;
}

// The app must be a known terminal. The first segment is judged before the later ones, and the
// order of the tests decides between agents. In "api - ◂ claude - 80x24", "api" says nothing and
// the second segment gives "claude".
std::optional<std::string> DayStrip::agentKind(std::string_view app, std::string_view window) {
  if (!terminals().count(RowFields::bareApp(app))) return std::nullopt;
  const std::vector<std::string> segments = titleSegments(Text::trimSpaces(window));
  if (segments.empty()) return std::nullopt;
  const std::string first = Text::lower(segments[0]);
  if (named(first, "codex")) return "codex";
  if (startsWithMark(segments[0], agentMarks())) return "claude";
  if (named(first, "claude")) return "claude";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (auto kind = segmentKind(segments[i], i == 0)) return kind;
  }
  return std::nullopt;
}

// Needs a folder and at least one later segment. "api — fix login — 80x24" gives {"api", "fix
// login"}.
std::optional<std::pair<std::string, std::string>> DayStrip::agentTask(std::string_view window) {
  const std::vector<std::string> segments = titleSegments(window);
  if (segments.size() < 2) return std::nullopt;
  const std::string& folder = segments[0];
  if (folder.empty() || namesAnAgent(folder) || startsWithMark(folder, agentMarks()))
    return std::nullopt;
  const auto later = segments.begin() + 1;
  auto task =
      std::find_if(later, segments.end(), [](const std::string& s) { return canBeTask(s); });
  // With no proper task, a shell or agent word will do, but never a size: "api — zsh — 80x24"
  // gives "zsh".
  if (task == segments.end())
    task = std::find_if(later, segments.end(),
                        [](const std::string& s) { return !isTerminalSize(s); });
  if (task == segments.end()) return std::nullopt;
  return std::pair{folder, *task};
}

// The terminal size never enters the key when a task is found, so resizing the window keeps the
// session. Without a task the folder part stays empty and the whole cleaned title stands in.
std::string DayStrip::agentKey(std::string_view app, std::string_view window) {
  const auto task = agentTask(window);
  return std::string(app) + "|" + (task ? task->first : "") + "|" +
         WindowTitle::clean(task ? std::string_view(task->second) : window);
}

std::string DayStrip::stableID(std::string_view text) {
  uint64_t h = 5381;
  // Unsigned arithmetic wraps on long texts, which is well defined and keeps the result the same
  // in every run.
  for (unsigned char byte : text) h = h * 33 + byte;
  // The remainder fits in six base-36 digits. For "a", 5381 * 33 + 97 = 177670, which is written
  // "3t3a".
  h %= 1000000007ULL;
  if (h == 0) return "0";
  std::string out;
  for (; h > 0; h /= 36) out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[h % 36]);
  return out;
}

}  // namespace tidewell
