/*
 * Turns the texts that panels show into lower-case ASCII signatures, then scores captured rows by
 * how many of them their text holds. The constructor registers the items' texts, the dropped
 * titles and the fixed labels through add(), which files each signature under its first byte and
 * puts it in a group. signs() squashes a row's text the same way and counts the groups hit, so
 * both sides must keep using squashBytes. panelRows() picks the rows that score high enough on
 * their own, then uses their times to admit weaker rows of the same application close by.
 */
#include "privacy/self_ui.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "common/text.h"
#include "privacy/ai_chat.h"

namespace tidewell {
namespace {

constexpr size_t kMinTitle = 14;
constexpr size_t kMinProbeText = 40;
constexpr size_t kProbe = 28;
// No signature is this short, so the early exit loses nothing: titles have at least 14 squashed
// bytes, pieces of longer texts 28, and the shortest fixed label 11.
constexpr size_t kMinScanned = 8;
constexpr auto kNeighbour = std::chrono::seconds(20);

bool containedInAny(const std::string& needle, const std::vector<std::string>& hay) {
  return std::any_of(hay.begin(), hay.end(),
                     [&](const std::string& h) { return h.find(needle) != std::string::npos; });
}

const std::unordered_set<std::string>& editors() {
  // Entries must be lower-case and without ".app", because isWorkOnCode looks names up in that
  // form and needs an exact match.
  static const std::unordered_set<std::string> set = {
      "xcode", "cursor", "code", "visual studio code", "zed", "sublime text", "nova",
      "intellij idea", "pycharm", "webstorm", "android studio", "windsurf", "textmate", "bbedit",
      // Linux names and counterparts
      "code - oss", "codium", "vscodium", "sublime_text", "jetbrains-idea", "jetbrains-pycharm",
      "jetbrains-webstorm", "jetbrains-studio", "gnome-text-editor", "gedit", "kate", "kwrite",
      "emacs", "gvim", "neovim"};
  return set;
}

// The text of a use-case title before its first number character.
std::string beforeFirstNumber(const std::string& title) {
  icu::UnicodeString text = Text::toUnicode(title);
  // Steps by whole code points, so a character stored as two UTF-16 units is tested once and never
  // split. A title that starts with a number gives an empty string, which addItem then drops as
  // too short.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    if (Text::isNumberChar(text.char32At(i))) return Text::toUtf8(text.tempSubString(0, i));
  }
  return title;
}

std::string removeAll(std::string text, std::string_view what) {
  // Searches from the start again after each removal, so an occurrence formed by joining the two
  // sides goes too. `what` must not be empty, as an empty one would be found forever.
  for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
  return text;
}

}  // namespace

const std::vector<std::string>& SelfUI::signatures() {
  // Labels get no length check when registered, so a very short one added here would match inside
  // ordinary words. "Copy context" becomes "copycontext", which still matches when the captured
  // text breaks the line between the words.
  static const std::vector<std::string> list = {
      "Seen by screenpipe",
      "moments, oldest first",
      "moment, oldest first",
      "Search your days",
      "Copy context",
      "a draft, nothing sent",
      "Saved in Documents, Tidewell",
      "Tidewell only keeps what a capture proves",
      "kept out: no capture proves",
      "No capture proves it",
      "Tidewell is watching",
      "Come back in an hour",
      "Nothing left unfinished",
      "Tidewell keeps watching",
      "What you left unfinished shows up here",
      "Writing the first step",
      "Your day, newest first",
      "hover to see what",
      "Pull the red dot down",
      "Pull down to go back in time",
      "Your desktop is a mess",
      "Tidy your Desktop",
      "moves nothing until you Apply",
      "What Tidewell sent",
      "Draft saved · nothing was sent",
      "Nothing moves until you click",
      "Save today to Obsidian",
      "Write to Obsidian",
      "Open Tidewell",
      "Tidewell has read",
      "Nothing recorded in the",
      "found nothing a capture proves",
      "It flags what you left open",
      "The last hours were quiet",
      "Tidewell is reading your day",
  };
  return list;
}

std::string SelfUI::squashBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Bytes of non-ASCII characters fall outside all three ranges and are dropped, so "café" gives
  // "caf" and a text without ASCII letters or digits gives an empty string.
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::vector<std::string> SelfUI::probes(std::string_view text, size_t minimum, bool spread) {
  std::string s = squashBytes(text);
  if (s.size() < minimum) return {};
  if (spread && s.size() > kProbe) {
    // The pieces may overlap: 40 squashed bytes give pieces starting at 0, 6 and 12. A capture
    // showing only part of a long text can still hold one of them.
    return {s.substr(0, kProbe), s.substr((s.size() - kProbe) / 2, kProbe),
            s.substr(s.size() - kProbe)};
  }
  return {s};
}

bool SelfUI::isWorkOnCode(std::string_view app, std::string_view window, std::string_view url) {
  static const std::vector<std::string> codeHosts = {"github.com", "gitlab.com"};
  const std::string name = removeAll(Text::lower(app), ".app");
  if (editors().contains(name) || AIChat::terminals().contains(name)) {
    return true;
  }
  if (auto host = AIChat::host(url)) {
    for (const auto& site : codeHosts) {
      if (AIChat::isOnSite(*host, site)) return true;
    }
  }
  const std::string title = Text::lower(window);
  // Matched anywhere in the title, so a page that merely mentions one of these words counts, even
  // without an address.
  for (const char* word : {"github", "gitlab", "tidewell"}) {
    if (title.find(word) != std::string::npos) return true;
  }
  return AIChat::isAssistant(app, window, url);
}

SelfUI::SelfUI(const std::vector<Item>& items, const std::vector<std::string>& dropped) {
  // Items and dropped titles go in before the fixed labels because add() keeps the first
  // registration: a title equal to a label then counts as own.
  for (const auto& item : items) addItem(item);
  for (const auto& title : dropped) {
    std::string s = squashBytes(title);
    if (s.size() >= kMinTitle) add({s}, true);
  }
  std::vector<std::string> fixed;
  for (const auto& text : signatures()) fixed.push_back(squashBytes(text));
  // A label that contains another is left out, since showing it once would hit both groups and
  // score two.
  for (const auto& s : fixed) {
    bool holdsAnother = std::any_of(fixed.begin(), fixed.end(), [&](const std::string& other) {
      return other != s && s.find(other) != std::string::npos;
    });
    if (!holdsAnother) add({s}, false);
  }
}

void SelfUI::addItem(const Item& item) {
  if (ItemKinds::isUseCase(item.kind)) {
    // Only the part before the number is registered, so the title matches whatever number it
    // shows. A short lead such as "Save 12 files" leaves 4 bytes and registers nothing.
    std::string s = squashBytes(beforeFirstNumber(item.title));
    if (s.size() >= kMinTitle) add({s}, true);
    return;
  }
  std::vector<std::string> quotes;
  for (const auto& e : item.evidence) quotes.push_back(squashBytes(e.quote));
  const std::string title = squashBytes(item.title);
  const std::string say = squashBytes(item.say);
  const std::string step = squashBytes(item.step);
  // A title found inside an evidence quote would also match any row holding that quoted text. One
  // found inside `say` or `step` could score a second time for the same displayed text.
  if (title.size() >= kMinTitle && !containedInAny(title, quotes) &&
      say.find(title) == std::string::npos && step.find(title) == std::string::npos) {
    add({title}, true);
  }
  // Each text forms one group of up to three pieces, so it adds at most one to a score however
  // many pieces are seen. Pieces that occur in a quote are left out for the same reason as titles.
  for (const std::string* text : {&item.say, &item.step}) {
    std::vector<std::string> kept;
    for (auto& p : probes(*text, kMinProbeText, true)) {
      if (!containedInAny(p, quotes)) kept.push_back(std::move(p));
    }
    add(kept, true);
  }
}

void SelfUI::add(const std::vector<std::string>& squashed, bool own) {
  std::vector<int> group;
  for (const auto& s : squashed) {
    // A text registered before stays with its first group and gets no second id, so one match
    // never counts for two groups.
    if (s.empty() || !added_.insert(s).second) continue;
    auto first = static_cast<unsigned char>(s[0]);
    byFirst_[first].push_back({signCount_, s});
    // One flag per possible pair of leading bytes: "se" sets 115 * 256 + 101 = 29541. signs()
    // tests it before trying any pattern.
    if (s.size() >= 2) pairs_[first * 256 + static_cast<unsigned char>(s[1])] = true;
    group.push_back(signCount_++);
  }
  // Returning before either push keeps groups_ and isOwn_ the same length; signs() reads both with
  // one index.
  if (group.empty()) return;
  groups_.push_back(std::move(group));
  isOwn_.push_back(own);
}

SelfUI::Signs SelfUI::signs(std::string_view text) const {
  const std::string s = squashBytes(text);
  if (s.size() < kMinScanned) return {};
  // Indexed by signature id, which add() hands out from 0 without gaps.
  std::vector<bool> hit(static_cast<size_t>(signCount_), false);
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    auto a = static_cast<unsigned char>(s[i]);
    if (!pairs_[a * 256 + static_cast<unsigned char>(s[i + 1])]) continue;
    for (const auto& p : byFirst_[a]) {
      if (hit[p.id] || i + p.bytes.size() > s.size()) continue;
      // The bucket already guarantees the first byte, so comparison starts at the second.
      if (s.compare(i + 1, p.bytes.size() - 1, p.bytes, 1) == 0) hit[p.id] = true;
    }
  }
  Signs out;
  for (size_t g = 0; g < groups_.size(); ++g) {
    bool any = std::any_of(groups_[g].begin(), groups_[g].end(), [&](int id) { return hit[id]; });
    if (!any) continue;
    ++out.total;
    if (isOwn_[g]) ++out.own;
  }
  return out;
}

std::set<size_t> SelfUI::panelRows(const std::vector<RawRow>& rows,
                                   std::optional<Date> exactLogFrom) const {
  auto beforeLog = [&](const RawRow& row) { return !exactLogFrom || row.date < *exactLogFrom; };
  std::vector<Signs> scores;
  scores.reserve(rows.size());
  // Consecutive frames often show the same text: it is read once.
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool repeat = i > 0 && rows[i].text == rows[i - 1].text;
    scores.push_back(repeat ? scores.back() : signs(rows[i].text));
  }

  std::set<size_t> result;
  std::map<std::string, std::vector<Date>> seedDates;
  for (size_t i = 0; i < rows.size(); ++i) {
    const RawRow& row = rows[i];
    if (scores[i].own < 1 || scores[i].total < 2) continue;
    // The bar runs from 2 to 4: an ordinary application before the exact log needs 2 groups, an
    // editor row from exactLogFrom on needs 4. Without exactLogFrom, every row counts as before
    // the log.
    int need = 2 + (isWorkOnCode(row.app, row.window, row.url) ? 1 : 0) + (beforeLog(row) ? 0 : 1);
    if (scores[i].total < need) continue;
    result.insert(i);
    // Only rows before the exact log become seeds, and neighbours added below do not, so a match
    // cannot spread along a chain of rows.
    if (beforeLog(row)) seedDates[row.app].push_back(row.date);
  }
  if (result.empty()) return result;
  // The binary search below needs sorted dates, and `rows` is not required to be in time order.
  for (auto& [app, dates] : seedDates) std::sort(dates.begin(), dates.end());

  for (size_t i = 0; i < rows.size(); ++i) {
    const RawRow& row = rows[i];
    if (result.contains(i) || scores[i].total < 1 || !beforeLog(row)) continue;
    auto list = seedDates.find(row.app);
    if (list == seedDates.end()) continue;
    const auto& dates = list->second;
    // Finds the earliest seed not more than 20 seconds before the row; if that one is too late,
    // all later ones are too. With a seed at 12:00:30, a row at 12:00:12 is taken and one at
    // 12:00:09 is not.
    auto it = std::lower_bound(dates.begin(), dates.end(), row.date - kNeighbour);
    if (it != dates.end() && *it <= row.date + kNeighbour) result.insert(i);
  }
  return result;
}

}  // namespace tidewell
