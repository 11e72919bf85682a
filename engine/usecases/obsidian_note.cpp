/*
 * Renders the loose-ends note as Markdown and works out the name of the daily note it links to.
 * sections() sends the open items through line(), which takes the wording from the cache or falls
 * back to the item's title; body() then joins the lists under their headings and strips plug-in
 * syntax from the joined text. The daily name goes from the vault's settings through momentToICU()
 * to ICU, and a format that cannot be used gives the plain day.
 */
#include "usecases/obsidian_note.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>

#include "common/bounds.h"
#include "common/json_file.h"
#include "common/text.h"
#include "usecases/obsidian_plan.h"
#include "usecases/obsidian_text.h"

namespace tidewell::Obsidian {
namespace {

// line() puts its own curly quotes around the result, so inner ones become straight.
std::string straightQuotes(std::string text) {
  for (const char* curly : {"“", "”"}) {
    for (size_t at = text.find(curly); at != std::string::npos; at = text.find(curly, at))
      text.replace(at, std::string_view(curly).size(), "\"");
  }
  return text;
}

// `date` in `pattern`, with the user's locale, the Gregorian calendar and the local
// offset of that moment.
std::string format(const icu::UnicodeString& pattern, Date date) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(pattern, icu::Locale::getDefault(), status);
  // The default locale may bring another calendar, such as the Buddhist one for Thailand, whose
  // years differ. The formatter owns the calendar once it is adopted, so nothing is deleted here.
  auto* calendar = new icu::GregorianCalendar(status);
  formatter.adoptCalendar(calendar);
  if (U_FAILURE(status)) return "";
  tzset();
  const auto secs = static_cast<time_t>(Clock::epochSeconds(date));
  struct tm local {};
  localtime_r(&secs, &local);
  // ICU counts offsets in milliseconds: 3600 s becomes 3600000. The zone is stored in the
  // calendar, so it has to be set after adoptCalendar().
  formatter.adoptTimeZone(
      new icu::SimpleTimeZone(static_cast<int32_t>(local.tm_gmtoff) * 1000, "local"));
  icu::UnicodeString out;
  formatter.format(Clock::epochSeconds(date) * 1000.0, out);
  return Text::toUtf8(out);
}

// The folded key decides, so the spelling met first stays and a later one that differs in case is
// dropped.
void addSeen(std::vector<std::string>& seen, std::set<std::string>& keys, const std::string& name) {
  if (keys.insert(Text::fold(name)).second) seen.push_back("[[" + name + "]]");
}

}  // namespace

std::string properties(const std::string& daily, size_t open) {
  return "---\ndate: \"[[" + daily +
         "]]\"\ncategories:\n  - \"[[Loose ends]]\"\nsource: tidewell\n" +
         "open: " + std::to_string(open) + "\n---\n";
}

std::optional<std::string> momentToICU(const std::string& fmt) {
  // Longer tokens come before their own prefixes: with MM first, "MMMM" would be read as two
  // two-digit months.
  static const std::vector<std::pair<std::string, std::string>> tokens = {
      {"YYYY", "yyyy"}, {"YY", "yy"},   {"MMMM", "MMMM"}, {"MMM", "MMM"}, {"MM", "MM"}, {"M", "M"},
      {"dddd", "EEEE"}, {"ddd", "EEE"}, {"DD", "dd"},     {"D", "d"},     {"ww", "ww"}, {"w", "w"}};
  // Literal text gathers in `pending` and goes out quoted before the next token: "YYYY-MM-DD
  // [daily]" becomes yyyy'-'MM'-'dd' daily'.
  std::string pattern, pending;
  auto flush = [&] {
    if (pending.empty()) return;
    std::string quoted;
    for (char c : pending) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    pattern += "'" + quoted + "'";
    pending.clear();
  };
  size_t i = 0;
  while (i < fmt.size()) {
    if (fmt[i] == '[') {
      const size_t close = fmt.find(']', i + 1);
      if (close == std::string::npos) return std::nullopt;
      pending += fmt.substr(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    bool matched = false;
    for (const auto& [token, icu] : tokens) {
      if (fmt.compare(i, token.size(), token) == 0) {
        flush();
        pattern += icu;
        i += token.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // A letter that no token covers refuses the whole format: in "Do" the D matches, then the "o"
    // ends it. The cast keeps bytes above 127 from reaching isalpha() as negative values.
    if (std::isalpha(static_cast<unsigned char>(fmt[i]))) return std::nullopt;
    pending += fmt[i++];
  }
  flush();
  return pattern;
}

std::string dailyNoteName(const Vault& vault, const std::string& day) {
  const Json settings =
      JsonFile::tryRead(std::filesystem::path(vault.path) / ".obsidian" / "daily-notes.json",
                        Bound::kObsidianSettingsBytes)
          .value_or(Json());
  if (!settings.is_object() || !settings.contains("format") || !settings["format"].is_string())
    return day;
  const std::string fmt = Text::trim(settings["format"].get<std::string>());
  if (fmt.empty()) return day;
  auto noon = Clock::local(day, "12:00");
  auto pattern = momentToICU(fmt);
  if (!noon || !pattern) return day;
  // A format may hold folders; of YYYY/MM-DD just the MM-DD part stays. format() returns an empty
  // string when ICU fails, and then the day is used.
  const std::string name =
      std::filesystem::path(format(Text::toUnicode(*pattern), *noon)).filename().string();
  return name.empty() ? day : name;
}

// "Item_42!" gives "tw-item-42": lower case, a run of other characters as one "-", none at the
// ends. The cut to 40 counts the part after "tw-".
std::string blockId(const std::string& id) {
  std::string out;
  for (char c : Text::lower(id)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      out += c;
    } else if (out.empty() || out.back() != '-') {
      out += '-';
    }
  }
  // A multi-byte character gives one "-" per byte above; the runs collapse anyway.
  while (!out.empty() && out.front() == '-') out.erase(0, 1);
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.empty()) out = "item";
  return "tw-" + out.substr(0, 40);
}

const Regex& blockRE() {
  static const Regex re("\\s\\^(tw-[a-z0-9-]+)\\s*$");
  return re;
}

std::optional<std::string> line(const Item& item, const Cache& cache, const std::string& today) {
  auto p = proof(item);
  if (!p) return std::nullopt;
  std::vector<std::string> parts;
  auto cached = cache.lines.find(item.id);
  // plan() caches lines that validate() has already made plain; another plain() would turn their
  // [[ ]] into (( )).
  parts.push_back(cached != cache.lines.end() ? cached->second : plain(oneLine(item.title, 120)));
  const std::string quote = straightQuotes(oneLine(p->ev.quote, 90));
  if (!quote.empty()) parts.push_back("“" + plain(quote) + "”");
  const std::string day = Clock::formatter("yyyy-MM-dd").string(p->at);
  std::string at = Clock::formatter("HH:mm").string(p->at);
  if (day != today) at = day + " " + at;
  parts.push_back(at + " " + plain(oneLine(p->ev.app.empty() ? item.app : p->ev.app, 40)));
  parts.push_back("[see](screenpipe://timeline?timestamp=" + Clock::isoPlain(p->at) + ")");
  auto draft = cache.drafts.find(item.id);
  if (draft != cache.drafts.end()) {
    parts.push_back("draft: [[" + draft->second.name + "]]");
  } else if (!item.step.empty()) {
    parts.push_back("next: " + plain(oneLine(item.step, 100)));
  }
  // The block id has to come last, as blockRE() looks for it at the end of the line.
  return "- [ ] " + Text::join(parts, " · ") + " ^" + blockId(item.id);
}

std::vector<Item> doneItems(const std::vector<Item>& items) {
  std::vector<Item> out;
  // Items shipped by the agent are left out here because openItems() still counts them as open.
  for (const Item& item : items)
    if (!ItemKinds::isUseCase(item.kind) && item.status == "shipped" && item.who == "me")
      out.push_back(item);
  return out;
}

Sections sections(const std::vector<Item>& items, const Cache& cache, const std::string& today) {
  Sections s;
  for (const Item& item : openItems(items))
    if (auto l = line(item, cache, today)) s.open.push_back(*l);
  std::vector<std::string> done = cache.done;
  if (done.empty()) {
    auto shipped = doneItems(items);
    if (shipped.size() > 3) shipped.resize(3);
    for (const Item& item : shipped)
      done.push_back((item.span.empty() ? "" : item.span.front()) + " " +
                     plain(oneLine(item.title, 100)));
  }
  // Open lines come first, then done lines, then cached names; this order settles whose spelling
  // of a name wins.
  std::set<std::string> keys;
  for (const auto& l : s.open)
    for (const auto& name : linkNames(l)) addSeen(s.seen, keys, name);
  for (const auto& l : done)
    for (const auto& name : linkNames(l)) addSeen(s.seen, keys, name);
  for (const auto& name : cache.seen) addSeen(s.seen, keys, name);
  for (const auto& link : cache.links) s.seen.push_back("[" + link.label + "](" + link.url + ")");
  for (const auto& l : done) s.done.push_back("- " + l);
  return s;
}

std::string body(const Sections& s) {
  std::string text =
      "## Left open\n" + (s.open.empty() ? "Nothing left open." : Text::join(s.open, "\n"));
  if (!s.done.empty()) text += "\n\n## Done (context)\n" + Text::join(s.done, "\n");
  if (!s.seen.empty()) text += "\n\n## Seen today\n" + Text::join(s.seen, " · ");
  return stripPluginSyntax(text) + "\n";
}

std::string stripPluginSyntax(const std::string& text) {
  // Dot-all lets a block span lines; a plug-in fence with no closing mark is removed up to the end
  // of the text.
  constexpr uint32_t flags = Regex::kCaseInsensitive | Regex::kDotAll;
  static const Regex fences(
      "(```|~~~)[ "
      "\\t]*(dataviewjs|dataview|button|templater|tasks|meta-bind[a-z-]*)\\b.*?(\\1|\\z)",
      flags);
  static const Regex inlineQueries("`\\s*(\\$=|=)[^`]*`", flags);
  static const Regex templates("<%.*?%>", flags);
  // A letter, "/" or "!" must follow the "<", so "a < 3" stays as it is, while "<b>due</b>"
  // becomes "due".
  static const Regex tags("<[A-Za-z/!][^>]*>", flags);
  icu::UnicodeString out = Text::toUnicode(text);
  for (const Regex* re : {&fences, &inlineQueries, &templates, &tags})
    out = re->replaceAll(out, icu::UnicodeString());
  return Text::toUtf8(out);
}

}  // namespace tidewell::Obsidian
