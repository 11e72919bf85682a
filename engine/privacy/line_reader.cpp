// Who wrote a line: the lines of one chat or mail window split into chunks with
// their authors, typing indicators and answered marks. All offsets are UTF-16 code
// units into a line whose white-space runs were made one space.
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/regex.h"
#include "common/text.h"
#include "privacy/characters.h"
#include "privacy/message_direction.h"
#include "privacy/message_direction_detail.h"

namespace tidewell::MessageDirection {
namespace {

// Group 1, the author, is a word of 2 to 31 characters that starts with a letter, plus up to three
// more words that are capitalised or particles such as "van". A server tag, up to two short
// numbers and a day word may stand before the time: "Marie Yesterday at 10:32" gives the author
// "Marie". The closing look-ahead refuses a time that runs on into more digits, as in "10:325".
const Regex& header() {
  static const Regex re(
      R"re((?<!\p{L})(?<author>[\p{L}][\p{L}\p{N}_.@\-]{1,30}(?:\s(?:\p{Lu}[\p{L}\p{N}_.@\-]{0,30}|(?:de|del|della|di|da|van|von|der|den|le|la|du|des|bin|al|el)\b)){0,3})(?:\s*(?:Tag du serveur|Server Tag)\s*:\s*\S{1,6})?(?:\s*[•·+]?\s*\d{1,3}){0,2}(?:\s*[—–\-]?\s*(?i:today|yesterday|tomorrow|hier|aujourd[’']hui|demain|heute|gestern)(?:\s*(?i:at|à|um|a las))?)?\s*(?<time>(?:[01]?\d|2[0-3])[:h][0-5]\d(?:\s?[AaPp]\.?[Mm]\.?)?)(?![\p{N}]))re");
  return re;
}

// The name part holds no space, so in "Marie Dupont is typing..." the match starts at "Dupont" and
// "Marie " stays in the text before it. Dots or an ellipsis must follow, so a sentence that merely
// contains "is typing" is not taken for an indicator.
const Regex& typingPattern() {
  static const Regex re(
      R"re((?<![\p{L}\p{N}_.@\-])[\p{L}\p{N}_.@\-]{2,32}\s+(?:est en train d['’]écrire|sont en train d['’]écrire|is typing|are typing|está escribiendo|schreibt gerade|sta scrivendo|está a escrever)\s*(?:\.{2,3}|…))re",
      Regex::kCaseInsensitive);
  return re;
}

// A name that follows one of these words is read by inSentence as part of the sentence, not as the
// start of a message.
const Names& connectors() {
  static const Names set = {"et",   "and",  "avec", "with", "à",  "a",  "at",
                            "chez", "pour", "to",   "for",  "de", "du", "by",
                            "par",  "vs",   "puis", "then", "or", "ou"};
  return set;
}

// The compiled colon-form patterns, shared by every reader under one lock. Patterns
// are handed out shared, so emptying the cache never pulls one from under a reader.
class ColonCache {
 public:
  // The lock stays held during compilation, so threads asking for the same names at once compile
  // the pattern one time.
  std::shared_ptr<const Regex> regex(const std::string& names) {
    std::lock_guard guard(lock_);
    if (auto it = cache_.find(names); it != cache_.end()) return it->second;
    std::shared_ptr<const Regex> compiled;
    try {
      // The look-ahead wants a colon, white space and text but leaves them out of the match: ">
      // Paul: ok" matches up to "Paul", and "Paul:ok" does not match.
      compiled = std::make_shared<const Regex>(
          R"(^\s*[@>•*\-]*\s*(?:)" + names + R"()(?=\s*:\s+\S))", Regex::kCaseInsensitive);
    } catch (const std::invalid_argument&) {
      // A pattern that fails to compile is not stored; the null makes addColonHits add nothing for
      // the window.
      return nullptr;
    }
    // The size is tested before the insertion, so the cache holds at most 201 patterns.
    if (cache_.size() > 200) cache_.clear();
    cache_.emplace(names, compiled);
    return compiled;
  }

 private:
  std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<const Regex>> cache_;
};

ColonCache& colonCache() {
  static ColonCache cache;
  return cache;
}

// Puts a backslash before ASCII punctuation, so "j.doe" becomes "j\.doe" and its full stop matches
// literally. Letters and digits stay bare because a backslash would give some of them a special
// meaning, and bytes from 0x80 up pass unchanged to keep UTF-8 sequences whole.
std::string escapeLiteral(const std::string& name) {
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u) && c != ' ') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Names of one or two characters are dropped, and null is returned when none remain. Sorting and
// removing duplicates gives the same cache key for the same names in any order: "bob", "al",
// "Ana", "bob" becomes "Ana|bob".
std::shared_ptr<const Regex> colonForm(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const auto& n : names) {
    if (Text::count(n) > 2) kept.push_back(escapeLiteral(n));
  }
  if (kept.empty()) return nullptr;
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::string joined;
  for (const auto& k : kept) joined += (joined.empty() ? "" : "|") + k;
  return colonCache().regex(joined);
}

std::string lastCharacter(const icu::UnicodeString& text) {
  auto chars = Characters::split(Text::toUtf8(text));
  return chars.empty() ? std::string() : chars.back();
}

// Whether a header starting at `at` stands in the middle of a running sentence.
bool inSentence(const icu::UnicodeString& line, int32_t at, bool loose) {
  static const Names punctuation = {",", ";", ":", "(", "&", "/", "+", "–", "—", "-", "@"};
  // A header at the start of the line, or one not preceded by a space, is not inside a sentence.
  if (at < 2 || line.charAt(at - 1) != u' ') return false;
  const icu::UnicodeString before = line.tempSubString(0, at - 1);
  if (before.isEmpty()) return false;
  const std::string c = lastCharacter(before);
  if (punctuation.contains(c)) return true;
  icu::UnicodeString run;
  icu::UnicodeString last;
  for (int32_t i = 0; i < before.length(); i = before.moveIndex32(i, 1)) {
    UChar32 ch = before.char32At(i);
    if (u_isalpha(ch)) {
      run.append(ch);
    } else if (!run.isEmpty()) {
      last = run;
      run.remove();
    }
  }
  // A run of letters that reaches the end of the text is the last word. For "meeting with Paul
  // 10:30" and position 13, that word is "with", a connector, so the answer is true.
  if (!run.isEmpty()) last = run;
  if (!last.isEmpty() && connectors().contains(Text::lower(Text::toUtf8(last)))) return true;
  // A lower-case ending counts as a running sentence just for labels that are not known to be the
  // person's; the caller passes loose for those that are.
  return !loose && Characters::isLower(c);
}

bool isBlank(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); ++i) {
    if (text.charAt(i) != u' ' && text.charAt(i) != u'\t') return false;
  }
  return true;
}

icu::UnicodeString trimChars(const icu::UnicodeString& text, const icu::UnicodeString& chars) {
  int32_t from = 0;
  int32_t to = text.length();
  while (from < to && chars.indexOf(text.charAt(from)) >= 0) ++from;
  while (to > from && chars.indexOf(text.charAt(to - 1)) >= 0) --to;
  return text.tempSubStringBetween(from, to);
}

// One place where an author seems to start. The offsets count UTF-16 units in the
// white-space-folded line, with end exclusive. Hits from the colon form keep whole, tagged and
// middle false.
struct Hit {
  size_t line = 0;
  int32_t start = 0;
  int32_t end = 0;
  std::string label;
  bool whole = false;
  bool tagged = false;
  bool middle = false;
  bool colon = false;
};

// One reading of a window, with the memo tables of that reading.
class Reader {
 public:
  // The sets are held by reference, so they must outlive the Reader. One object serves one window:
  // its tables and chunks are not reset between reads.
  Reader(const Names& names, const Names& peer, const Names& learned)
      : names_(names), peer_(peer), learned_(learned) {}

  std::vector<Chunk> read(const std::vector<std::string>& rawLines, std::string_view kind);

 private:
  std::vector<Hit> headerHits();
  void cleanHits(std::vector<Hit>& hits);
  void addColonHits(std::vector<Hit>& hits);
  void findSelfLabel(const std::vector<Hit>& hits);
  bool known(const std::string& label);
  bool acceptable(const std::string& label, bool whole);
  bool isMine(const std::string& label);
  bool twice(const Hit& hit) const;
  bool trusted(const Hit& hit);
  void emitLine(size_t index, const std::vector<const Hit*>& hits);
  void emit(const icu::UnicodeString& piece, const Who& who, bool isExplicit,
            const std::optional<std::string>& label);

  const Names& names_;
  const Names& peer_;
  const Names& learned_;
  std::vector<icu::UnicodeString> lines_;
  std::vector<Chunk> chunks_;
  // The author in force, carried from line to line; text before the first header of a line is
  // credited to it.
  Who current_;
  std::optional<std::string> selfLabel_;
  bool ownAuthor_ = false;
  // Counts header hits per lower-cased label. Colon hits are left out, so twice means two headers.
  std::map<std::string, size_t> headerCounts_;
  // Maps a raw author text to its label and the number of units cut from its front.
  std::map<std::string, std::pair<std::string, int32_t>> cleanAuthor_;
  std::map<std::string, Canonical> canonical_;
  std::map<std::string, bool> known_;
  std::map<std::pair<std::string, bool>, bool> acceptable_;
  // Answers depend on selfLabel_ and are kept, so isMine must not be called before findSelfLabel
  // has run; an earlier answer would stay false for the label found there.
  std::map<std::string, bool> mine_;
};

bool Reader::known(const std::string& label) {
  auto [it, fresh] = known_.try_emplace(label, false);
  if (fresh) it->second = isOwn(label, names_) || learned_.contains(Text::lower(label));
  return it->second;
}

bool Reader::acceptable(const std::string& label, bool whole) {
  auto [it, fresh] = acceptable_.try_emplace({label, whole}, false);
  if (fresh) it->second = known(label) || plausible(label, whole, names_);
  return it->second;
}

bool Reader::isMine(const std::string& label) {
  auto [it, fresh] = mine_.try_emplace(label, false);
  if (fresh) it->second = known(label) || (selfLabel_ && Text::lower(label) == *selfLabel_);
  return it->second;
}

bool Reader::twice(const Hit& hit) const {
  auto it = headerCounts_.find(Text::lower(hit.label));
  return it != headerCounts_.end() && it->second > 1;
}

std::vector<Hit> Reader::headerHits() {
  // Finds a capitalised name glued to lower-case letters. If "marie" is an own name, "avMarie"
  // becomes the label "Marie" with a cut of 2.
  static const Regex capTail2(R"((?<=\p{Ll})\p{Lu}\p{Ll}{2,}$)");
  std::vector<Hit> hits;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const icu::UnicodeString& line = lines_[i];
    // The header pattern cannot match without such a time, so this cheap test spares the costly
    // one on other lines.
    if (!detail::timeLike().contains(line)) continue;
    const std::string trimmedLine = Text::trimSpaces(Text::toUtf8(line));
    for (const auto& m : header().all(line)) {
      const std::string raw = Text::toUtf8(m.text(line, 1));
      auto [it, fresh] = cleanAuthor_.try_emplace(raw, raw, 0);
      if (fresh && raw.find(' ') == std::string::npos) {
        auto chars = Characters::split(raw);
        const icu::UnicodeString author = Text::toUnicode(raw);
        auto tail = capTail2.first(author);
        if (!chars.empty() && Characters::isLower(chars[0]) && tail &&
            isOwn(Text::toUtf8(tail->text(author)), names_)) {
          it->second = {Text::toUtf8(tail->text(author)), tail->start()};
        }
      }
      const std::string matched = Text::toUtf8(m.text(line));
      Hit hit;
      hit.line = i;
      hit.start = m.start() + it->second.second;
      hit.end = m.end();
      hit.label = it->second.first;
      // Compares the full match, before any cut of the label, so a header with a glued prefix can
      // still count as filling its line.
      hit.whole = Text::trimSpaces(matched) == trimmedLine;
      hit.tagged = matched.find("Tag du serveur") != std::string::npos ||
                   matched.find("Server Tag") != std::string::npos;
      hits.push_back(std::move(hit));
    }
  }
  return hits;
}

// Works in two passes because canonical needs the believed labels of the whole window, whichever
// line they stand on. Acceptance is tested again after a cut, since the label has changed, and
// middle is computed last because it depends on the moved start.
void Reader::cleanHits(std::vector<Hit>& hits) {
  Names believed;
  for (const auto& h : hits) {
    if (acceptable(h.label, h.whole)) believed.insert(h.label);
  }
  std::vector<Hit> kept;
  for (auto& h : hits) {
    auto [it, fresh] = canonical_.try_emplace(h.label);
    if (fresh) it->second = canonical(h.label, believed);
    if (it->second.cut > 0) {
      h.start += it->second.cut;
      h.label = it->second.label;
    }
    if (!acceptable(h.label, h.whole)) continue;
    h.middle = inSentence(lines_[h.line], h.start, known(h.label));
    kept.push_back(std::move(h));
  }
  hits = std::move(kept);
}

// Looks for "name: text" lines, using just the one-word labels that headed a line in this window
// and are not known as the person's. A colon after some other word therefore starts no chunk.
void Reader::addColonHits(std::vector<Hit>& hits) {
  std::vector<std::string> names;
  for (const auto& h : hits) {
    if (h.start == 0 && !known(h.label) && h.label.find(' ') == std::string::npos) {
      names.push_back(h.label);
    }
  }
  auto pattern = colonForm(names);
  if (!pattern) return;
  const size_t headers = hits.size();
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto m = pattern->first(lines_[i]);
    if (!m) continue;
    // A match inside a header on the same line would split that header in two, so it is skipped.
    // The range stops at the hits present on entry, leaving out colon hits added by this loop.
    bool spanned = std::any_of(
        hits.begin(), hits.begin() + static_cast<ptrdiff_t>(headers),
        [&](const Hit& h) { return h.line == i && h.start <= m->start() && m->end() <= h.end; });
    if (spanned) continue;
    Hit hit;
    hit.line = i;
    hit.start = m->start();
    hit.end = m->end();
    hit.label = Text::toUtf8(trimChars(m->text(lines_[i]), u" @>•*-"));
    hit.colon = true;
    hits.push_back(std::move(hit));
  }
}

// In a direct-message window with no known own label, the one label left after removing the
// partner's is taken as the person's. With partner tokens "marie" and "dupont" and the labels
// "Marie Dupont" and "jd42", it is "jd42"; with two labels left, none is chosen.
void Reader::findSelfLabel(const std::vector<Hit>& hits) {
  if (peer_.empty()) return;
  for (const auto& h : hits) {
    if (known(h.label)) return;
  }
  std::set<std::string> labels;
  for (const auto& h : hits) {
    if (h.colon || (h.middle && !twice(h))) continue;
    std::string lowered = Text::lower(h.label);
    auto list = tokens(lowered);
    bool partner = !list.empty() && std::all_of(list.begin(), list.end(),
                                                [&](const auto& t) { return peer_.contains(t); });
    if (!partner) labels.insert(std::move(lowered));
  }
  if (labels.size() == 1) selfLabel_ = *labels.begin();
}

// The order of the tests matters. A single mention in mid-sentence is refused even for an own
// name, and isMine comes before nearOwn so that an accepted own label is not refused as a
// look-alike. What remains must fill its line and carry a server tag, a space or a handle-like
// form: "paul_d" passes, a lone "Paul" does not.
bool Reader::trusted(const Hit& hit) {
  const bool repeated = twice(hit);
  if (hit.middle && !repeated) return false;
  if (isMine(hit.label)) return true;
  if (nearOwn(hit.label, names_)) return false;
  if (hit.colon) return true;
  if (repeated || (!hit.middle && ownAuthor_)) return true;
  if (!hit.whole) return false;
  if (hit.tagged) return true;
  if (hit.label.find(' ') != std::string::npos) return true;
  return detail::handleLike(hit.label) || ownAuthor_;
}

// Cuts a piece at its typing indicators. Text before the first one keeps the author; the
// indicators and all that follows get an unknown author, and blank parts are dropped.
void Reader::emit(const icu::UnicodeString& piece, const Who& who, bool isExplicit,
                  const std::optional<std::string>& label) {
  auto push = [&](const icu::UnicodeString& text, Who author, bool typing, bool expl,
                  std::optional<std::string> lab) {
    if (isBlank(text)) return;
    chunks_.push_back({Text::toUtf8(text), std::move(author), typing, false, expl, std::move(lab)});
  };
  const auto matches = typingPattern().all(piece);
  if (matches.empty()) {
    push(piece, who, false, isExplicit, label);
    return;
  }
  int32_t cursor = 0;
  for (size_t j = 0; j < matches.size(); ++j) {
    const icu::UnicodeString before = piece.tempSubStringBetween(cursor, matches[j].start());
    if (j == 0) {
      push(before, who, false, isExplicit, label);
    } else {
      push(before, Who::unknown(), false, false, std::nullopt);
    }
    push(matches[j].text(piece), Who::unknown(), true, false, std::nullopt);
    // Later lines must not be credited to the earlier author. The parameter who may refer to
    // current_ itself, so this assignment has to come after the push that copies it.
    current_ = Who::unknown();
    cursor = matches[j].end();
  }
  push(piece.tempSubString(cursor), Who::unknown(), false, false, std::nullopt);
}

void Reader::emitLine(size_t index, const std::vector<const Hit*>& hits) {
  const icu::UnicodeString& line = lines_[index];
  const int32_t firstStart = hits.empty() ? line.length() : hits.front()->start;
  emit(line.tempSubString(0, firstStart), current_, false, std::nullopt);
  for (size_t k = 0; k < hits.size(); ++k) {
    const Hit& hit = *hits[k];
    Who who = !trusted(hit)       ? Who::unknown()
              : isMine(hit.label) ? Who::you()
                                  : Who::them(hit.label);
    // Set before emit, which may reset it on a typing indicator. An untrusted header sets it to
    // unknown, which ends the previous author's run.
    current_ = who;
    const int32_t to = k + 1 < hits.size() ? hits[k + 1]->start : line.length();
    emit(line.tempSubStringBetween(hit.start, to), who, true, hit.label);
  }
}

// Looks ahead from each message by someone else until the person writes or another named author
// does; unknown chunks are passed over. In the order Ana, Ana, you, both are answered; in Ana,
// Bob, you, just Bob's is.
void markAnswered(std::vector<Chunk>& chunks) {
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].who.kind != Who::Kind::them) continue;
    for (size_t j = i + 1; j < chunks.size(); ++j) {
      const Who& later = chunks[j].who;
      if (later.kind == Who::Kind::you) {
        chunks[i].answered = true;
        break;
      }
      if (later.kind == Who::Kind::them && later.name != chunks[i].who.name) break;
    }
  }
}

std::vector<Chunk> Reader::read(const std::vector<std::string>& rawLines, std::string_view kind) {
  static const Regex white(R"(\s+)");
  for (const auto& l : rawLines) lines_.push_back(white.replaceAll(Text::toUnicode(l), u" "));

  std::vector<Hit> hits = headerHits();
  cleanHits(hits);
  // Counted after cleaning, so that variants of a label add up, and before the colon hits join the
  // list.
  for (const auto& h : hits) ++headerCounts_[Text::lower(h.label)];
  addColonHits(hits);
  findSelfLabel(hits);
  ownAuthor_ = std::any_of(hits.begin(), hits.end(),
                           [&](const Hit& h) { return !h.middle && isMine(h.label); });

  std::vector<Hit> starts;
  for (const auto& h : hits) {
    // An untrusted hit in mid-sentence is dropped and its text stays with the surrounding chunk,
    // while an untrusted one elsewhere still starts a chunk of unknown author.
    if (!h.middle || trusted(h)) starts.push_back(h);
  }
  // Colon hits were appended after the headers, and emitLine needs the hits of a line in order of
  // position.
  std::stable_sort(starts.begin(), starts.end(), [](const Hit& a, const Hit& b) {
    return a.line != b.line ? a.line < b.line : a.start < b.start;
  });
  std::vector<std::vector<const Hit*>> byLine(lines_.size());
  // These pointers lead into starts, which must not grow or be reordered from here on.
  for (const auto& h : starts) byLine[h.line].push_back(&h);
  for (size_t i = 0; i < lines_.size(); ++i) emitLine(i, byLine[i]);
  if (kind == chat) markAnswered(chunks_);
  return std::move(chunks_);
}

}  // namespace

namespace detail {

// Matches anywhere and does not check the hour: "10h32" matches through "0h32", and "99:59"
// matches too, but "9:5" does not.
const Regex& timeLike() {
  static const Regex re(R"(\d[:h][0-5]\d)");
  return re;
}

}  // namespace detail

std::vector<Chunk> read(const std::vector<std::string>& lines, const Names& names,
                        std::string_view kind, const Names& peer, const Names& learned) {
  return Reader(names, peer, learned).read(lines, kind);
}

}  // namespace tidewell::MessageDirection
