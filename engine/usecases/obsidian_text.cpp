/*
 * Makes captured and model text fit for a line in a note, and filters the model's reply.
 * validate() takes the JSON apart, sends lines through oneLine() and then checkLinks(), and names
 * through knownName(); a name that does not occur in the sources loses its link or is dropped. A
 * malformed reply yields fewer entries or none, not an error.
 */
#include "usecases/obsidian_text.h"

#include <set>

#include "common/json_io.h"
#include "common/redact.h"
#include "common/regex.h"
#include "common/text.h"
#include "llm/json_extract.h"

namespace tidewell::Obsidian {
namespace {

constexpr size_t kLineChars = 160;
constexpr size_t kDoneChars = 140;
constexpr size_t kLabelChars = 40;
constexpr size_t kMaxDone = 3;
constexpr size_t kMaxSeen = 8;
constexpr size_t kMaxLinks = 4;
// Marks for links set aside in checkLinks(), which first removes both characters from the input so
// that text cannot imitate a mark.
const char kOpen = '\x01', kClose = '\x02';

std::string collapse(const std::string& text) {
  static const Regex spaces("\\s+");
  return Text::trimSpaces(spaces.replaceAll(text, " "));
}

// The list under `key` when every element is an object.
std::optional<Json> objects(const Json& reply, const char* key) {
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_array()) return std::nullopt;
  // One element of the wrong type discards the whole list, whereas texts() skips just that
  // element.
  for (const Json& e : *it)
    if (!e.is_object()) return std::nullopt;
  return *it;
}

std::vector<std::string> texts(const Json& reply, const char* key) {
  std::vector<std::string> out;
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_array()) return out;
  for (const Json& e : *it)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// A name that may be kept: a target of more than one character found in the sources.
std::optional<std::string> knownName(const std::string& raw, const std::string& sources) {
  // The cleaned target is looked up, not the raw name, so "[[Ann Lee]]" is searched for as "Ann
  // Lee".
  auto target = linkTarget(raw);
  if (!target || Text::count(*target) < 2 || !containsFolded(sources, *target)) return std::nullopt;
  return target;
}

std::string host(const std::string& url) {
  // Needs a URL with "://" in it; link() has checked the scheme before calling. User name and port
  // fall away: "user@host:8080" becomes "host".
  const size_t start = url.find("://") + 3;
  std::string h = url.substr(start, url.find_first_of("/?#", start) - start);
  if (auto at = h.rfind('@'); at != std::string::npos) h.erase(0, at + 1);
  if (auto colon = h.rfind(':'); colon != std::string::npos) h.erase(colon);
  return h;
}

std::optional<Cache::Link> link(const Json& object, const std::string& sources) {
  auto raw = JsonIO::optionalString(object, "url");
  if (!raw) return std::nullopt;
  const std::string url = Text::trimSpaces(*raw);
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return std::nullopt;
  // These characters would end or break the [label](url) form that sections() writes.
  if (url.find_first_of(" ()<>") != std::string::npos) return std::nullopt;
  // Unlike names, a URL has to occur exactly as written, including case.
  if (sources.find(url) == std::string::npos) return std::nullopt;
  std::string label = oneLine(JsonIO::optionalString(object, "label").value_or(""), kLabelChars);
  std::erase_if(label, [](char c) { return c == '[' || c == ']'; });
  if (label.empty()) label = host(url);
  if (label.empty()) label = "link";
  return Cache::Link{label, url};
}

}  // namespace

std::string oneLine(const std::string& text, size_t max) {
  // Redaction comes before the cut, since half of a private detail might no longer be recognised.
  const std::string line = collapse(Redact::pii(text));
  const auto chars = Text::characters(line);
  if (chars.size() <= max) return line;
  size_t cut = max;
  // Looks back for the last space before the limit. "send the report" with 10 finds it at 8, past
  // half, and gives "send the…"; "a verylongword" with 8 finds it at 1 and is cut mid-word to "a
  // verylo…".
  for (size_t i = max; i-- > 0;) {
    if (chars[i] == " ") {
      if (i > max / 2) cut = i;
      break;
    }
  }
  std::string out;
  for (size_t i = 0; i < cut; ++i) out += chars[i];
  return out + "…";
}

std::optional<std::string> linkTarget(const std::string& text) {
  static const Regex forbidden("[\\[\\]|#^\\\\/:*?\"<>\\n\\r\\t]");
  const std::string target = collapse(forbidden.replaceAll(text, " "));
  const size_t n = Text::count(target);
  if (n < 2 || n > 60) return std::nullopt;
  return target;
}

std::string plain(const std::string& text) {
  // To be applied once per text: a second pass would turn "\#" into "\\#".
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"#", "\\#"}, {"^", ""},   {"<", "‹"}, {">", "›"},
      {"`", "'"},   {"%%", "%"}, {"[", "("}, {"]", ")"}};
  std::string out = text;
  for (const auto& [from, to] : table) out = Text::replaceAll(std::move(out), from, to);
  return out;
}

bool containsFolded(const std::string& sources, const std::string& name) {
  return Text::fold(sources).find(Text::fold(name)) != std::string::npos;
}

std::string checkLinks(const std::string& text, const std::string& sources) {
  static const Regex wiki("\\[\\[([^\\[\\]]+?)\\]\\]");
  std::string clean = text;
  std::erase_if(clean, [](char c) { return c == kOpen || c == kClose; });
  // Known links are swapped for numbered marks, so that plain() can turn the other brackets into
  // parentheses, and are put back afterwards. With just "Ann Lee" in the sources, "Send [[Ann
  // Lee|Ann]] the [[Plan]]" becomes "Send [[Ann Lee]] the Plan".
  const icu::UnicodeString u = Text::toUnicode(clean);
  std::vector<std::string> kept;
  icu::UnicodeString marked;
  int32_t from = 0;
  for (const auto& m : wiki.all(u)) {
    marked.append(u, from, m.start() - from);
    std::string name = Text::toUtf8(m.text(u, 1));
    name = name.substr(0, name.find('|'));
    auto target = knownName(name, sources);
    if (target) {
      marked.append(Text::toUnicode(std::string(1, kOpen) + std::to_string(kept.size()) + kClose));
      kept.push_back(*target);
    } else {
      marked.append(Text::toUnicode(name));
    }
    from = m.end();
  }
  marked.append(u, from, u.length() - from);
  std::string out = plain(Text::toUtf8(marked));
  for (size_t i = 0; i < kept.size(); ++i)
    out = Text::replaceAll(std::move(out), std::string(1, kOpen) + std::to_string(i) + kClose,
                           "[[" + kept[i] + "]]");
  out = Text::replaceAll(std::move(out), "![[", "[[");
  return Text::trimSpaces(out);
}

std::vector<std::string> linkNames(const std::string& text) {
  static const Regex wiki("\\[\\[([^\\[\\]|#^]+)\\]\\]");
  // Filed drafts are named "<day> <title>", so the draft links that line() adds stay out of the
  // seen list. A bare day has no space after it and is kept.
  static const Regex dated("^\\d{4}-\\d{2}-\\d{2} ");
  const icu::UnicodeString u = Text::toUnicode(text);
  std::vector<std::string> names;
  for (const auto& m : wiki.all(u)) {
    const icu::UnicodeString name = m.text(u, 1);
    if (!dated.contains(name)) names.push_back(Text::toUtf8(name));
  }
  return names;
}

Parsed validate(const std::string& reply, const std::vector<Item>& items,
                const std::string& sources) {
  Json answer;
  try {
    answer = JSONExtract::object(reply);
  } catch (const std::exception&) {
    return {};
  }
  if (!answer.is_object()) return {};
  std::set<std::string> known;
  for (const Item& item : items) known.insert(item.id);
  Parsed parsed;
  for (const Json& entry : objects(answer, "open").value_or(Json::array())) {
    auto id = JsonIO::optionalString(entry, "id");
    auto line = JsonIO::optionalString(entry, "line");
    if (!id || !known.count(*id) || !line) continue;
    // The cut may split a link; its remains no longer match as one, and their brackets become
    // parentheses.
    const std::string checked = checkLinks(oneLine(*line, kLineChars), sources);
    if (!checked.empty()) parsed.lines[*id] = checked;
    if (auto who = JsonIO::optionalString(entry, "for")) {
      if (auto name = knownName(*who, sources)) parsed.forWhom[*id] = *name;
    }
  }
  auto done = texts(answer, "done");
  // Cut before the check, so a rejected entry is not replaced by a later one; seen and links count
  // accepted entries instead.
  if (done.size() > kMaxDone) done.resize(kMaxDone);
  for (const auto& d : done) {
    const std::string checked = checkLinks(oneLine(d, kDoneChars), sources);
    if (!checked.empty()) parsed.done.push_back(checked);
  }
  for (const auto& s : texts(answer, "seen")) {
    if (parsed.seen.size() == kMaxSeen) break;
    if (auto name = knownName(s, sources)) parsed.seen.push_back(*name);
  }
  for (const Json& entry : objects(answer, "links").value_or(Json::array())) {
    if (parsed.links.size() == kMaxLinks) break;
    if (auto l = link(entry, sources)) parsed.links.push_back(*l);
  }
  return parsed;
}

}  // namespace tidewell::Obsidian
