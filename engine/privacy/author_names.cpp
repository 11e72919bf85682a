// Tests of candidate author names: own, near-own, handle-like, plausible, clean form.
#include <unicode/locid.h>

#include <algorithm>
#include <vector>

#include "common/regex.h"
#include "common/text.h"
#include "privacy/characters.h"
#include "privacy/message_direction.h"
#include "privacy/message_direction_detail.h"

namespace tidewell::MessageDirection {
namespace {

// isOwn tests these before it looks at the given names, so a one-token label such as "moi" is own
// even when no names are known.
const Names& selfWords() {
  static const Names set = {"me", "moi", "you", "vous", "toi"};
  return set;
}

// Entries are lower-case and unaccented ("fevrier", "aout") and are compared for equality with the
// first token of a word, so a new entry must be spelled the way tokens() gives it.
const Names& notNames() {
  static const Names set = {
      "today",     "yesterday", "tomorrow", "hier",      "demain",   "aujourd",  "monday",
      "tuesday",   "wednesday", "thursday", "friday",    "saturday", "sunday",   "lundi",
      "mardi",     "mercredi",  "jeudi",    "vendredi",  "samedi",   "dimanche", "january",
      "february",  "march",     "april",    "june",      "july",     "august",   "september",
      "october",   "november",  "december", "janvier",   "fevrier",  "mars",     "avril",
      "juin",      "juillet",   "aout",     "septembre", "octobre",  "novembre", "decembre",
      "sent",      "date",      "time",     "heure",     "edited",   "modifie",  "posted",
      "delivered", "read",      "seen",     "vu",        "from",     "until",    "before",
      "after",     "avant",     "apres",    "meeting",   "reunion",  "standup",  "lunch",
      "dejeuner",  "dinner",    "diner",    "breakfast", "brunch",   "call",     "appel",
      "deadline",  "todo",      "reminder", "rappel",    "session",  "workshop", "demo",
      "event",     "flight",    "vol",      "train",     "rdv",      "webinar",  "interview",
      "entretien", "review",    "sync",     "cafe",      "coffee",   "planning", "agenda",
      "recap",     "note",      "notes"};
  return set;
}

// Matched against the raw word, so only the lower-case form needs listing. A particle cannot open
// a label, because plausible wants a capital on the first word: "Ana de Luz" passes, "de Luz" does
// not.
const Names& particles() {
  static const Names set = {"de",  "del", "della", "di", "da",  "van", "von", "der",
                            "den", "le",  "la",    "du", "des", "bin", "al",  "el"};
  return set;
}

bool isConfusablePair(const std::string& a, const std::string& b) {
  static const std::pair<const char*, const char*> pairs[] = {{"o", "q"}, {"l", "i"}, {"h", "b"},
                                                              {"e", "c"}, {"u", "v"}, {"n", "m"}};
  for (const auto& [x, y] : pairs) {
    if ((a == x && b == y) || (a == y && b == x)) return true;
  }
  return false;
}

// A one-character token counts as an initial: "j" matches an own name "julie". Longer tokens must
// be equal, except that one look-alike character is forgiven when both sides have at least six
// characters: "martim" matches "martin", but "lema" does not match "lena".
bool tokenMatchesOwn(const std::string& token, const Names& names) {
  const size_t length = Text::count(token);
  for (const auto& own : names) {
    if (length == 1) {
      if (own.starts_with(token)) return true;
      continue;
    }
    if (own == token) return true;
    if (length > 5 && Text::count(own) > 5 && confusable(token, own)) return true;
  }
  return false;
}

size_t commonPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

std::vector<std::string> spaceSplit(std::string_view text) {
  return Text::splitNonEmpty(text, ' ');
}

std::string upper(std::string_view text) {
  icu::UnicodeString s = Text::toUnicode(text);
  s.toUpper(icu::Locale::getRoot());
  return Text::toUtf8(s);
}

int32_t utf16Length(std::string_view text) { return Text::toUnicode(text).length(); }

bool plausibleWord(const std::string& w, bool whole) {
  const auto chars = Characters::split(w);
  int camel = 0;
  // Written as i + 1 < size because size - 1 would wrap around for an empty word.
  for (size_t i = 0; i + 1 < chars.size(); ++i) {
    if (Characters::isLower(chars[i]) && Characters::isUpper(chars[i + 1])) ++camel;
  }
  // Three lower-to-upper steps rule a word out even if it is handle-like: "aBcDeF" has exactly
  // three.
  if (camel >= 3) return false;
  if (detail::handleLike(w)) return chars.size() >= 3;
  if (chars.size() < 3) return false;
  // With `whole`, letters in any case will do. Otherwise the word needs a leading capital and,
  // beyond three characters, must not be all capitals: "BOB" passes, "MENU" does not.
  if (whole) return std::all_of(chars.begin(), chars.end(), Characters::isLetter);
  return Characters::isUpper(chars[0]) && (chars.size() <= 3 || w != upper(w));
}

bool startsUpper(const std::string& word) {
  auto chars = Characters::split(word);
  return !chars.empty() && Characters::isUpper(chars[0]);
}

// A known label glued to the end of a label without spaces.
std::optional<std::string> gluedKnown(std::string_view label, const Names& known) {
  const size_t length = Text::count(label);
  std::optional<std::string> best;
  size_t bestLength = 0;
  // The longest accepted suffix wins, whatever order the set is walked in. A suffix must be
  // shorter than the label, so a label never counts as glued to itself.
  for (const auto& k : known) {
    const size_t kLength = Text::count(k);
    if (kLength < 3 || kLength >= length || !label.ends_with(k)) continue;
    if (best && kLength <= bestLength) continue;
    bool accepted = detail::handleLike(k);
    if (!accepted) {
      // A plain name needs a visible seam, a lower-case character followed by its capital:
      // "helloMarie" yields "Marie", "HELLOMarie" yields nothing. A handle-like name is accepted
      // without one.
      auto before = Characters::split(label.substr(0, label.size() - k.size()));
      accepted = !before.empty() && Characters::isLower(before.back()) && startsUpper(k);
    }
    if (accepted) {
      best = k;
      bestLength = kLength;
    }
  }
  return best;
}

}  // namespace

namespace detail {

bool handleLike(std::string_view text) {
  if (text.find_first_of("_.@") != std::string_view::npos) return true;
  icu::UnicodeString s = Text::toUnicode(text);
  // Steps by code point, so a digit outside the basic plane is not read as two surrogate halves.
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    if (Text::isNumberChar(s.char32At(i))) return true;
  }
  return false;
}

}  // namespace detail

bool isOwn(std::string_view name, const Names& names) {
  const auto list = tokens(name);
  if (list.size() == 1 && selfWords().contains(list[0])) return true;
  // The test for an empty list matters: all_of over no tokens is true, and a label without tokens
  // would pass as own.
  if (names.empty() || list.empty()) return false;
  return std::all_of(list.begin(), list.end(),
                     [&](const std::string& t) { return tokenMatchesOwn(t, names); });
}

// True for exactly one differing position, and only if that pair is listed; equal texts give false
// because `at` is never set. "claire" and "ciaire" are confusable through l and i. There is no
// minimum length here; tokenMatchesOwn adds its own.
bool confusable(std::string_view a, std::string_view b) {
  const auto x = Characters::split(a);
  const auto y = Characters::split(b);
  if (x.size() != y.size()) return false;
  std::optional<size_t> at;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == y[i]) continue;
    if (at) return false;
    at = i;
  }
  return at && isConfusablePair(x[*at], y[*at]);
}

bool nearOwn(std::string_view name, const Names& names) {
  for (const auto& token : tokens(name)) {
    const auto t = Characters::split(token);
    if (t.size() < 4) continue;
    for (const auto& own : names) {
      const auto o = Characters::split(own);
      // An exact match is skipped since it is not a near miss; the token is still compared with
      // the other own names.
      if (o.size() < 4 || own == token) continue;
      if (commonPrefix(t, o) >= 4) return true;
      const size_t gap = t.size() > o.size() ? t.size() - o.size() : o.size() - t.size();
      // The length gap is a lower bound of the edit distance, so testing it first saves work
      // without changing the answer. "zophia" against "sophie" has no common prefix but a distance
      // of 2, so it is near.
      if (gap < 3 && editDistance(token, own) < 3) return true;
    }
  }
  return false;
}

size_t editDistance(std::string_view a, std::string_view b) {
  const auto x = Characters::split(a);
  const auto y = Characters::split(b);
  if (x.empty()) return y.size();
  if (y.empty()) return x.size();
  // One row of the distance table is kept and overwritten in place. Before its update row[j] still
  // holds the value for the previous character of `a`; `diagonal` carries the previous row's value
  // for j - 1, which has already been overwritten.
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

bool plausible(std::string_view label, bool whole, const Names& names) {
  // Own names pass before any shape test, so a lower-case or very short one is still plausible.
  if (isOwn(label, names)) return true;
  const auto words = spaceSplit(label);
  if (words.empty() || words.size() > 4) return false;
  for (const auto& w : words) {
    auto t = tokens(w);
    // One such word anywhere rejects the whole label: "Ana Monday" fails. A word without tokens
    // looks up the empty string, which is not in the set, and so is left to the later tests.
    if (notNames().contains(t.empty() ? std::string() : t[0])) return false;
  }
  if (words.size() == 1) return plausibleWord(words[0], whole);
  if (!startsUpper(words[0])) return false;
  return std::all_of(words.begin(), words.end(), [](const std::string& w) {
    return startsUpper(w) || particles().contains(w);
  });
}

// Returns the name part of a label and how many UTF-16 units were dropped before it, not bytes or
// characters. If no shorter name is found, the label comes back whole with 0.
Canonical canonical(std::string_view label, const Names& known) {
  static const Regex capTail3(R"((?<=\p{Ll})\p{Lu}\p{Ll}{3,}$)");
  const int32_t length = utf16Length(label);
  if (label.find(' ') != std::string_view::npos) {
    const auto words = spaceSplit(label);
    // Tries the longest tail first, so "Seen Ana Luz" gives "Ana Luz" and 5 even if "Luz" is known
    // too. A label with a space never reaches the glued-name steps below.
    for (size_t k = 1; k < words.size(); ++k) {
      std::string tail = words[k];
      for (size_t i = k + 1; i < words.size(); ++i) tail += " " + words[i];
      if (known.contains(tail)) return {tail, length - utf16Length(tail)};
    }
    return {std::string(label), 0};
  }
  if (auto glued = gluedKnown(label, known)) return {*glued, length - utf16Length(*glued)};
  auto chars = Characters::split(label);
  if (!chars.empty() && Characters::isLower(chars[0])) {
    const icu::UnicodeString text = Text::toUnicode(label);
    // Last resort for names not yet known: the tail is a capital with at least three lower-case
    // letters, after at least three units. "helloMarie" gives "Marie" and 5, while "okMarie" stays
    // whole because its capital is at 2.
    if (auto m = capTail3.first(text); m && m->start() >= 3) {
      return {Text::toUtf8(text.tempSubString(m->start())), m->start()};
    }
  }
  return {std::string(label), 0};
}

}  // namespace tidewell::MessageDirection
