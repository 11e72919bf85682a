// The session follower's pure helpers: shortening, tool results, tool-call lines and
// where a session's transcript lies.
#include <unicode/uchar.h>

#include <algorithm>
#include <system_error>

#include "actions/session_tail.h"
#include "common/json_io.h"
#include "common/text.h"
#include "day/paths.h"
#include "llm/claude_cli.h"
#include "llm/scrub.h"

namespace tidewell {

namespace fs = std::filesystem;

namespace {

// A non-empty text value of `input`, else nothing.
std::optional<std::string> field(const Json& input, const char* key) {
  if (!input.is_object()) return std::nullopt;
  auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return std::nullopt;
  auto text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

// Keeps the last part of the path, so "/srv/notes.txt" gives "notes.txt". `none` is used when the
// input has no path.
std::string fileName(const Json& input, const char* none) {
  auto path = field(input, "file_path");
  return path ? fs::path(*path).filename().string() : none;
}

// Splits the name at each "__" and leaves out the first piece, so "mcp__files__read_page" becomes
// "Used files · read_page".
std::string mcpLabel(const std::string& name) {
  std::vector<std::string> pieces;
  size_t from = 0;
  while (from <= name.size()) {
    // After the last separator find() gives npos, which is brought down to the length. The last
    // piece is then taken whole, and `from` moves past the end, which stops the loop.
    auto to = std::min(name.find("__", from), name.size());
    if (to > from) pieces.push_back(name.substr(from, to - from));
    from = to + 2;
  }
  std::string out = "Used ";
  for (size_t i = 1; i < pieces.size(); ++i) out += (i > 1 ? " · " : "") + pieces[i];
  return out;
}

// Does not throw on a folder that is missing or unreadable: that gives an empty list, and an error
// midway keeps the names read so far. The order is whatever the file system gives.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  return out;
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

// The ellipsis counts towards the limit: with a limit of 5, "abcdefgh" becomes "abcd…". The test
// for 0 keeps limit - 1 from wrapping round to a huge number.
std::string SessionTail::cut(std::string_view text, size_t limit) {
  auto trimmed = Text::trim(text);
  if (Text::count(trimmed) <= limit) return trimmed;
  return Text::prefix(trimmed, limit > 0 ? limit - 1 : 0) + "…";
}

// One character more than the limit is asked for, so that cut() can still tell that the text was
// longer and add the ellipsis.
std::string SessionTail::clean(std::string_view text, size_t limit) {
  return cut(LLMText::scrubPrefix(Text::trim(text), limit + 1), limit);
}

// A string is returned as it is. In a list, the "text" values are joined by line breaks and
// objects without one are skipped, but a single entry that is not an object makes the whole result
// empty.
std::string SessionTail::resultText(const Json* value) {
  if (!value) return "";
  if (value->is_string()) return value->get<std::string>();
  if (!value->is_array()) return "";
  std::string out;
  bool first = true;
  for (const auto& element : *value) {
    if (!element.is_object()) return "";
    auto text = element.find("text");
    if (text == element.end() || !text->is_string()) continue;
    if (!first) out += '\n';
    out += text->get<std::string>();
    first = false;
  }
  return out;
}

// Gives a title and, for some tools, a detail. Reading "/srv/a.txt" gives "Read a.txt" with the
// full path as detail. Free text goes through clean() with its own limit, and a missing value
// falls back to a general wording.
std::pair<std::string, std::optional<std::string>> SessionTail::describe(const std::string& name,
                                                                         const Json& input) {
  auto text = [&](const char* key, size_t limit) -> std::optional<std::string> {
    auto value = field(input, key);
    if (!value) return std::nullopt;
    return clean(*value, limit);
  };
  if (name == "Bash")
    return {text("description", 120).value_or("Ran a command"), text("command", 400)};
  if (name == "Read") return {"Read " + fileName(input, "a file"), field(input, "file_path")};
  if (name == "Edit" || name == "MultiEdit")
    return {"Edited " + fileName(input, "a file"), field(input, "file_path")};
  if (name == "Write") return {"Wrote " + fileName(input, "a file"), field(input, "file_path")};
  if (name == "Grep")
    return {"Searched for “" + text("pattern", 60).value_or("") + "”", field(input, "path")};
  if (name == "Glob")
    return {"Looked for " + text("pattern", 60).value_or("files"), field(input, "path")};
  if (name == "WebFetch") return {"Opened a web page", field(input, "url")};
  if (name == "WebSearch")
    return {"Searched the web for “" + text("query", 60).value_or("") + "”", std::nullopt};
  if (name == "Task" || name == "Agent")
    return {"Asked a helper agent: " + text("description", 80).value_or(""), std::nullopt};
  if (name == "TodoWrite") return {"Updated its to-do list", std::nullopt};
  if (name.starts_with("mcp__")) return {mcpLabel(name), std::nullopt};
  return {"Used " + name, std::nullopt};
}

// Each character whose first code point is neither a letter nor a number becomes one hyphen, and
// runs are not merged: "/srv/my_app" gives "-srv-my-app". Accented letters are kept.
std::string SessionTail::projectName(std::string_view folder) {
  std::string out;
  for (const auto& c : Text::characters(folder)) {
    UChar32 first = Text::toUnicode(c).char32At(0);
    bool keep = (U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    out += keep ? c : "-";
  }
  return out;
}

// Collects the possible roots, then searches them twice: first for the project folder that
// projectName() gives, then in every project folder. The configured folder comes first, then
// ~/.claude, then the other folders in the home whose names start alike.
std::optional<fs::path> SessionTail::findTranscript(std::string_view session,
                                                    std::string_view folder,
                                                    const std::optional<std::string>& configDir) {
  // The session id names a file: it must not lead anywhere else.
  if (session.empty() || session.find('/') != std::string_view::npos ||
      session.find('\0') != std::string_view::npos)
    return std::nullopt;
  const auto home = Paths::home();
  std::vector<fs::path> roots;
  if (configDir) {
    // No shell has expanded this value, so a leading "~" is replaced here: "~/cfg" becomes the
    // home path followed by "/cfg".
    roots.emplace_back(configDir->starts_with("~") ? home.string() + configDir->substr(1)
                                                   : *configDir);
  }
  roots.push_back(home / ".claude");
  for (const auto& name : entries(home)) {
    // Names such as ".claude.json" are settings files, not roots. The check below keeps a root
    // that is already listed from being searched twice.
    if (!name.starts_with(".claude") || name.find(".json") != std::string::npos) continue;
    auto root = home / name;
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  const auto file = std::string(session) + ".jsonl";
  const auto project = projectName(folder);
  for (const auto& root : roots)
    if (auto path = root / "projects" / project / file; present(path)) return path;
  // The transcript may lie under a folder name that projectName() does not produce. The session id
  // names the file, so it can be looked for in the other project folders too.
  for (const auto& root : roots)
    for (const auto& entry : entries(root / "projects"))
      if (auto path = root / "projects" / entry / file; present(path)) return path;
  return std::nullopt;
}

std::optional<fs::path> SessionTail::findTranscript(std::string_view session,
                                                    std::string_view folder) {
  const auto& env = ClaudeCLI::environment();
  auto it = env.find("CLAUDE_CONFIG_DIR");
  return findTranscript(session, folder,
                        it == env.end() ? std::nullopt : std::optional<std::string>(it->second));
}

}  // namespace tidewell
