/*
 * Creates or updates the loose-ends note in a folder that the user edits too. `upsert` builds a
 * missing note whole from the sections; an existing one goes through `attempt`, which reads it,
 * lets `merge` add what is new and renames a temporary file over it if the text is still what was
 * read. Lines are matched by block id, so one that the user ticked or reworded is recognised and
 * kept. An unlocked map of the texts last written here lets `changingUnderUs` tell this process's
 * own recent writes from other changes.
 */
#include "usecases/obsidian_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/regex.h"
#include "common/text.h"
#include "usecases/obsidian_text.h"

namespace tidewell::Obsidian {
namespace {

namespace fs = std::filesystem;

// A wait uses up an attempt. For a note saved 0.5 s ago, `upsert` waits at n = 0 and n = 1 (ages
// 0.5 and 1.5 s) and merges at n = 2, when 2.5 s is past kSettle.
constexpr int kAttempts = 4;
constexpr double kSettle = 2.0;

// What this process last wrote to each note (used on the use-case queue only).
std::map<std::string, std::string>& lastWritten() {
  static std::map<std::string, std::string> written;
  return written;
}

// Keeps the empty piece after a final newline: "a\nb\n" gives "a", "b" and "", which join back to
// the same text. `attempt` needs this to see that a merge changed nothing.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  lines.push_back(text.substr(from));
  return lines;
}

std::optional<std::string> blockOf(const std::string& line) {
  const icu::UnicodeString u = Text::toUnicode(line);
  auto m = blockRE().first(u);
  if (!m || !m->groups[1].matched()) return std::nullopt;
  return Text::toUtf8(m->text(u, 1));
}

void trimTrailingEmpty(std::vector<std::string>& lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
}

std::optional<size_t> headingAt(const std::vector<std::string>& lines, const std::string& title) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (Text::trimSpaces(lines[i]) == title) return i;
  return std::nullopt;
}

// A new draft link goes onto the user's own line of the same item.
void addDraftLink(std::string& userLine, const std::string& newLine, const std::string& id) {
  static const Regex draft("draft: \\[\\[[^\\]]+\\]\\]");
  static const Regex trailingId("\\s\\^tw-[a-z0-9-]+\\s*$");
  const icu::UnicodeString u = Text::toUnicode(newLine);
  auto m = draft.first(u);
  if (!m) return;
  const std::string link = Text::toUtf8(m->text(u));
  if (userLine.find(link) != std::string::npos) return;
  const icu::UnicodeString user = Text::toUnicode(userLine);
  std::string head = userLine;
  // The id has to stay at the end of the line, so it is cut off and put back after the link: "-
  // [x] Call ^tw-a1" becomes "- [x] Call · draft: [[Call]] ^tw-a1". The match offset counts UTF-16
  // units, hence the cut on the UnicodeString.
  if (auto t = trailingId.first(user)) head = Text::toUtf8(user.tempSubString(0, t->start()));
  userLine = head + " · " + link + " ^" + id;
}

void insertOpen(std::vector<std::string>& lines, const std::vector<std::string>& fresh,
                std::optional<size_t> lastId) {
  auto heading = headingAt(lines, "## Left open");
  if (!heading) {
    trimTrailingEmpty(lines);
    lines.push_back("");
    lines.push_back("## Left open");
    lines.insert(lines.end(), fresh.begin(), fresh.end());
    lines.push_back("");
    return;
  }
  size_t at = lastId && *lastId > *heading ? *lastId + 1 : *heading + 1;
  auto nothing = std::find(lines.begin(), lines.end(), "Nothing left open.");
  if (nothing != lines.end() && static_cast<size_t>(nothing - lines.begin()) == *heading + 1) {
    lines.erase(nothing);
    // Erasing the placeholder moves later lines up by one: with the heading at 5 and the last id
    // at 9, `at` goes from 10 to 9. When `at` is heading + 1, the new lines simply take the
    // placeholder's place.
    if (at > *heading + 1) --at;
  }
  at = std::min(at, lines.size());
  lines.insert(lines.begin() + static_cast<long>(at), fresh.begin(), fresh.end());
}

void insertSeen(std::vector<std::string>& lines, const std::vector<std::string>& fresh) {
  const std::string joined = Text::join(fresh, " · ");
  auto heading = headingAt(lines, "## Seen today");
  if (!heading) {
    trimTrailingEmpty(lines);
    lines.insert(lines.end(), {"", "## Seen today", joined, ""});
    return;
  }
  const size_t next = *heading + 1;
  // Entries share one line under the heading, so an existing one is extended; a blank line,
  // another heading or the end of the note calls for a new line.
  if (next < lines.size() && !Text::trimSpaces(lines[next]).empty() && lines[next][0] != '#') {
    lines[next] += " · " + joined;
  } else {
    lines.insert(lines.begin() + static_cast<long>(next), joined);
  }
}

void recount(std::vector<std::string>& lines) {
  if (lines.empty() || lines[0] != "---") return;
  auto close = std::find(lines.begin() + 1, lines.end(), "---");
  if (close == lines.end()) return;
  static const Regex unticked("^\\s*- \\[ \\] ");
  // Counts over the whole note, but only lines with a block id: a checkbox that the user added
  // without one is left out.
  size_t open = 0;
  for (const auto& l : lines)
    if (unticked.contains(l) && blockOf(l)) ++open;
  for (auto it = lines.begin() + 1; it != close; ++it)
    if (it->rfind("open:", 0) == 0) *it = "open: " + std::to_string(open);
}

std::optional<Date> modified(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Clock::fromTimespec(st.st_mtim);
}

std::string tempName(const fs::path& path) {
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard g(lock);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(random()));
  return "." + path.filename().string() + ".tidewell-" + hex;
}

EngineError refused(const fs::path& path, const std::string& why) {
  return EngineError::notFound(path.filename().string() + " (" + why + ")");
}

Sections defused(const Sections& s) {
  Sections out = s;
  for (auto& l : out.open) l = stripPluginSyntax(l);
  for (auto& l : out.seen) l = stripPluginSyntax(l);
  return out;
}

// A note of somebody else's that changed within the last seconds: wait a little.
bool changingUnderUs(const fs::path& path, const WriterEnv& env) {
  auto when = modified(path);
  if (!when || Clock::seconds(env.now(), *when) >= kSettle) return false;
  auto it = lastWritten().find(path.string());
  const auto current = Files::read(path, Bound::kLooseEndsNoteBytes);
  const std::optional<std::string> ours =
      it == lastWritten().end() ? std::nullopt : std::optional(it->second);
  return current != ours;
}

// One read, merge and replace; nothing when the note changed meanwhile.
std::optional<bool> attempt(const fs::path& path, const Sections& sections, const WriterEnv& env) {
  const std::string text = Files::contents(path, Bound::kLooseEndsNoteBytes);
  if (!isTidewells(text)) throw refused(path, "not written by Tidewell, left alone");
  const std::string merged = merge(text, defused(sections));
  if (merged == text) return false;
  // Placed beside the note because rename cannot move a file across file systems.
  const fs::path temp = path.parent_path() / tempName(path);
  Files::createNew(temp, merged);
  if (env.beforeReplace) env.beforeReplace();
  // The second read catches an edit made since the first. A changed text and a failed rename end
  // alike: the temporary file is removed and nothing is returned, so `upsert` tries again.
  if (Files::read(path, Bound::kLooseEndsNoteBytes) == text &&
      ::rename(temp.c_str(), path.c_str()) == 0) {
    lastWritten()[path.string()] = merged;
    return true;
  }
  ::unlink(temp.c_str());
  return std::nullopt;
}

}  // namespace

bool upsert(const fs::path& path, const std::string& daily, const Sections& sections,
            const WriterEnv& env) {
  safeFolder(path.parent_path());
  if (isLink(path)) throw refused(path, "a link, left alone");
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // `daily` matters only here; a merge leaves the existing properties alone apart from the open
    // count.
    const std::string text = properties(daily, sections.open.size()) + body(sections);
    Files::createNew(path, text);
    lastWritten()[path.string()] = text;
    return true;
  }
  for (int n = 0; n < kAttempts; ++n) {
    // The last attempt skips the wait, so a note that is saved constantly still gets one try at a
    // merge.
    if (n < kAttempts - 1 && changingUnderUs(path, env)) {
      env.sleep(std::chrono::milliseconds(1000), {});
      continue;
    }
    if (auto done = attempt(path, sections, env)) return *done;
  }
  throw refused(path, "kept changing, try again");
}

std::string merge(const std::string& existing, const Sections& sections) {
  std::vector<std::string> lines = splitLines(existing);
  std::map<std::string, size_t> index;
  std::optional<size_t> lastId;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto id = blockOf(lines[i])) {
      index[*id] = i;
      lastId = i;
    }
  }
  std::vector<std::string> fresh;
  for (const auto& l : sections.open) {
    auto id = blockOf(l);
    // A line without an id could not be recognised by the next merge and would be added again each
    // time.
    if (!id) continue;
    auto at = index.find(*id);
    if (at == index.end()) {
      fresh.push_back(l);
    } else {
      addDraftLink(lines[at->second], l, *id);
    }
  }
  // Insertions wait until the loop is over because `index` and `lastId` hold positions in `lines`,
  // which shift from here on.
  if (!fresh.empty()) insertOpen(lines, fresh, lastId);
  std::vector<std::string> newSeen;
  for (const auto& s : sections.seen)
    if (existing.find(s) == std::string::npos) newSeen.push_back(s);
  if (!newSeen.empty()) insertSeen(lines, newSeen);
  // Runs even when nothing is new: a box that the user ticked changes the count, and `upsert` then
  // rewrites the note and returns true.
  recount(lines);
  return Text::join(lines, "\n");
}

bool isTidewells(const std::string& text) {
  if (text.rfind("---\n", 0) != 0 && text.rfind("---\r\n", 0) != 0) return false;
  // Starting at 3 allows for an empty block, where "\n---" follows the opening dashes at once.
  // Only the text before the closing dashes is searched, so the same words in the body do not
  // count.
  const size_t close = text.find("\n---", 3);
  if (close == std::string::npos) return false;
  static const Regex source("(?m)^source:\\s*\"?tidewell\"?\\s*$");
  return source.contains(text.substr(0, close));
}

std::string withoutProperties(const std::string& text) {
  if (text.rfind("---\n", 0) != 0) return text;
  const size_t close = text.find("\n---\n", 3);
  if (close == std::string::npos) return text;
  // Skips the 5 characters of "\n---\n". A body of line breaks alone becomes one "\n".
  std::string rest = text.substr(close + 5);
  const size_t first = rest.find_first_not_of("\r\n");
  if (first == std::string::npos) return "\n";
  rest = rest.substr(first, rest.find_last_not_of("\r\n") - first + 1);
  return rest + "\n";
}

bool isLink(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string openLink(const fs::path& note) {
  std::string url = "obsidian://open?path=";
  static const char* hex = "0123456789ABCDEF";
  // Unsigned, so that bytes from 0x80 up are valid for isalnum and `c >> 4` stays within 0 to 15.
  // A space, 0x20, becomes "%20".
  for (unsigned char c : note.string()) {
    const bool plainChar = std::isalnum(c) || std::string_view("-._~/").find(
                                                  static_cast<char>(c)) != std::string_view::npos;
    if (plainChar) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

void open(const fs::path& note, const Opener& opener) {
  if (opener && std::getenv("TIDEWELL_OBSIDIAN_NO_OPEN") == nullptr) opener(openLink(note));
}

}  // namespace tidewell::Obsidian
