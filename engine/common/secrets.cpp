#include "common/secrets.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/utf16.h>

#include "common/regex.h"
#include "common/text.h"

namespace tidewell::Secrets {
namespace {

// Decides whether one captured secret is really one (false leaves it unmasked).
using Accept = bool (*)(const icu::UnicodeString&);

// Where a rule's matches can begin: with one of `words` (its triggers unless
// told otherwise), or, for URLs, in the scheme before "://". A `named` rule's
// matches hold a name, then ":" or "=" with at most a suffix, quotes and spaces
// between: survey() skips words where nameChar() finds no such sign.
struct Begin {
  std::vector<std::string> words;
  bool scheme = false;
  bool named = false;
};

struct RawRule {
  const char* pattern;
  uint32_t flags;
  std::vector<std::string> triggers;  // a trailing ">" marks an assignment trigger
  std::vector<std::string> also;
  Accept accept;  // nullptr accepts everything
  Begin begin = {};
};

struct Rule {
  Regex re;
  Accept accept;
  Begin begin;
  bool caseless = false;
  uint64_t mask = 0;   // one bit per trigger
  uint64_t needs = 0;  // one bit per `also` string
};

struct Trigger {
  uint64_t bit;
  std::string bytes;
  bool assign;  // counts only when ":" or "=" follows within 40 bytes
};

// A word that begins the matches of a rule.
struct Opening {
  size_t rule;
  const std::string* word;
};

struct Compiled {
  std::vector<Rule> rules;
  std::array<std::vector<Trigger>, 128> byFirst;
  std::array<std::vector<Opening>, 128> openings;  // by first ASCII character
  // The pairs of units that can begin a trigger or an opening, see pairUnit().
  std::bitset<0x8000> triggerPairs, openingPairs;
};

constexpr size_t kAssignReach = 40;
// Shorter texts cannot hold a credential worth masking.
constexpr size_t kMinBytes = 8;

// ASCII character classes of a captured secret, and its length in characters.
struct Counts {
  int digits = 0, letters = 0, upper = 0, lower = 0;
  size_t length = 0;
};

Counts countsOf(const icu::UnicodeString& s) {
  Counts c;
  for (int32_t i = 0; i < s.length(); ++i) {
    char16_t ch = s[i];
    if (ch >= '0' && ch <= '9') ++c.digits;
    if (ch >= 'A' && ch <= 'Z') ++c.upper;
    if (ch >= 'a' && ch <= 'z') ++c.lower;
  }
  c.letters = c.upper + c.lower;
  c.length = Text::count(Text::toUtf8(s));
  return c;
}

bool startsWithAny(const icu::UnicodeString& s, std::u16string_view chars) {
  return s.length() > 0 && chars.find(s[0]) != std::u16string_view::npos;
}

bool isMixed(const Counts& c) { return c.digits >= 1 && c.upper >= 1 && c.lower >= 1; }

bool mixed(const icu::UnicodeString& s) { return isMixed(countsOf(s)); }

bool isOpaque(const icu::UnicodeString& s, const Counts& c) {
  if (isMixed(c)) return true;
  if (c.length < 32) return false;
  for (int32_t i = 0; i < s.length(); ++i) {
    char16_t ch = s[i];
    bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool opaqueToken(const icu::UnicodeString& s) { return isOpaque(s, countsOf(s)); }

bool headerToken(const icu::UnicodeString& s) {
  Counts c = countsOf(s);
  if (c.letters >= 3 && c.digits >= (c.length < 32 ? 3 : 1)) return true;
  return isOpaque(s, c);
}

bool anthropicKey(const icu::UnicodeString& s) {
  Counts c = countsOf(s);
  return c.length > 15 || s.startsWith(u"api") || c.digits > 0 || c.upper > 0 ||
         s.indexOf(u'…') >= 0 || s.indexOf(u'.') >= 0;
}

bool hexKey(const icu::UnicodeString& s) {
  Counts c = countsOf(s);
  return c.digits >= 4 && c.letters >= 4;
}

bool notPlaceholder(const icu::UnicodeString& s) { return s != Text::toUnicode(placeholder); }

// A value that ends in a file extension.
const Regex& fileLike() {
  static const Regex re(
      R"(\.(?:csv|txt|json|md|pdf|png|jpe?g|gif|svg|swift|js|ts|py|rb|go|rs|java|html?|css|xml|ya?ml|zip|log|docx?|xlsx?|pptx?|key|pem|env)$)",
      Regex::kCaseInsensitive);
  return re;
}

// A year, month and day joined by "-", "_" or ".".
const Regex& dateLike() {
  static const Regex re(R"(\d{4}[-_.]\d{1,2}[-_.]\d{1,2})");
  return re;
}

bool assignedValue(const icu::UnicodeString& s) {
  Counts c = countsOf(s);
  if (c.letters < 3 || c.digits < 1) return false;
  if (c.digits < 3) {
    bool cased = c.upper >= 1 && c.lower >= 1 && (c.digits >= 2 || c.length >= 20);
    if (!cased && c.length < 32) return false;
  }
  if (startsWithAny(s, u"/~.")) return false;
  return !fileLike().contains(s) && !dateLike().contains(s);
}

bool passwordValue(const icu::UnicodeString& s) {
  if (s.startsWith(Text::toUnicode(placeholder))) return false;
  if (startsWithAny(s, u"/~.")) return false;
  static const icu::UnicodeString shownMasked(u"*•●·.x");
  static const icu::UnicodeString symbols(u"!@#$%^&+=_");
  bool allMasked = true;
  bool strong = false;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    UChar32 ch = s.char32At(i);
    if (shownMasked.indexOf(ch) < 0) allMasked = false;
    if (Text::isNumberChar(ch) || symbols.indexOf(ch) >= 0) strong = true;
  }
  return !allMasked && strong;
}

// A password given on a command line, not a variable holding it.
bool commandPassword(const icu::UnicodeString& s) {
  const int32_t from = startsWithAny(s, u"'\"") ? 1 : 0;
  return s.length() > from && s[from] != u'$' && !s.startsWith(Text::toUnicode(placeholder));
}

// Password said or written in a sentence, English or French: one of the password
// words, then "'s", or what it is for (the words of the sentence after "for", "to",
// "of", "on", "de", "du", "des", "pour" or "d'", as many as come before the verb), an
// optional comma and the verb ("is", "was", "est", "c'est", "était", "c'était"). The
// words stop at the first verb, at a sign that is not part of a word (a sentence's
// end, a comma, a line's end) and where another password's sentence begins, so each
// is read once.
const char* spokenPassword() {
  static const std::string pattern = [] {
    const std::string noun =
        R"((?:password|passwd|passphrase|(?<![A-Za-z])pwd(?![A-Za-z])|mot de passe|(?<![A-Za-z])mdp(?![A-Za-z])))";
    const std::string forWhat = R"((?:for|to|of|on|de|du|des|pour))";
    const std::string verb = R"((?:is|was|est|c['’]est|était|c['’]était))";
    // A word: letters, digits and a few signs, with dots only inside it. The class is
    // read with case: closed over case, all the letters would be slow to compile.
    const std::string letter = R"((?-i:[\p{L}\p{N}_@'’-]))";
    const std::string word = letter + "++(?:\\." + letter + "++)*+";
    const std::string sentenceWord = "(?!" + verb + "(?!" + letter + ")|" + noun +
                                     "[ \t]+(?:" + forWhat + "[ \t]|d['’]))" + word;
    const std::string forWhatWords = "[ \t]+" + forWhat + "(?:[ \t]+" + sentenceWord +
                                     ")++|[ \t]+d['’]" + word + "(?:[ \t]+" + sentenceWord + ")*+";
    const std::string said = "(?:['’]s|(?:" + forWhatWords + ")?(?:[ \t]*,)?[ \t]+" + verb + ")";
    return noun + said + R"((?:[ \t]*:)?[ \t]+["']?([^\s"'<>]{3,}[^\s"'<>,;.)]))";
  }();
  return pattern.c_str();
}

// The detection rules, in the order they run; group 1 of each is the secret.
std::vector<RawRule> rawRules() {
  const uint32_t ci = Regex::kCaseInsensitive;
  return {
      // Anthropic API key, also in the abbreviated form consoles show.
      {R"(sk-ant-([A-Za-z0-9_-]{4,}(?:(?:…|\.{2,3})(?:(?=[A-Za-z0-9_-]*(?:\d|[A-Z][A-Za-z0-9_-]*[A-Z]))[A-Za-z0-9_-]{2,8})?)?))",
       0,
       {"sk-ant-"},
       {},
       anthropicKey},
      // Model-vendor secret keys.
      {R"(sk-([A-Za-z0-9]{32,}))", 0, {"sk-"}, {}, mixed},
      {R"(sk-((?:proj|svcacct|admin)-[A-Za-z0-9_-]{20,}))", 0, {"sk-"}, {}, mixed},
      {R"((?<![A-Za-z_-])sk-([A-Za-z0-9_-]{20,}))", 0, {"sk-"}, {}, mixed},
      // OpenRouter.
      {R"(sk-or-v1-([a-f0-9]{40,}))", 0, {"sk-or-v1-"}, {}, nullptr},
      // Hexadecimal secret key.
      {R"(sk-([a-f0-9]{32,}))", 0, {"sk-"}, {}, hexKey},
      // GitHub tokens.
      {R"(gh[pousr]_([A-Za-z0-9]{30,}))", 0, {"ghp_", "gho_", "ghu_", "ghs_", "ghr_"}, {}, nullptr},
      {R"(github_pat_([A-Za-z0-9_]{22,}))", 0, {"github_pat_"}, {}, nullptr},
      // Slack tokens, app-level tokens and incoming webhooks.
      {R"(xox[abeoprs]-([A-Za-z0-9-]{10,}))", 0, {"xox"}, {}, nullptr},
      {R"(xapp-([0-9]-[A-Za-z0-9-]{10,}))", 0, {"xapp-"}, {}, nullptr},
      {R"(hooks\.slack\.com/services/[A-Z0-9]+/[A-Z0-9]+/([A-Za-z0-9]{20,}))",
       0,
       {"hooks.slack.com"},
       {},
       nullptr},
      // GitLab personal access token.
      {R"(glpat-([A-Za-z0-9_-]{20,}))", 0, {"glpat-"}, {}, nullptr},
      // HashiCorp Vault service, batch and recovery tokens.
      {R"(hv[sbr]\.([A-Za-z0-9_-]{24,}))", 0, {"hvs.", "hvb.", "hvr."}, {}, mixed},
      // Google OAuth access token.
      {R"(ya29\.([A-Za-z0-9_-]{20,}))", 0, {"ya29."}, {}, nullptr},
      // AWS key identifiers.
      {R"((?<![A-Z])(?:AKIA|ASIA|AGPA|AIDA|AROA|AIPA|ANPA|ANVA)([A-Z0-9]{16}))",
       0,
       {"AKIA", "ASIA", "AGPA", "AIDA", "AROA", "AIPA", "ANPA", "ANVA"},
       {},
       nullptr},
      // JSON Web Token: header, payload and signature.
      {R"(eyJ([A-Za-z0-9_-]{5,512}\.[A-Za-z0-9_-]{5,16000}\.[A-Za-z0-9_-]{5,2048}))",
       0,
       {"eyJ"},
       {},
       nullptr},
      // Google API key.
      {R"(AIza([0-9A-Za-z_-]{35}))", 0, {"AIza"}, {}, nullptr},
      // Stripe keys.
      {R"((?:sk|pk|rk)_(?:live|test)_([A-Za-z0-9]{16,}))",
       0,
       {"_live_", "_test_"},
       {},
       nullptr,
       {{"sk_", "pk_", "rk_"}}},
      // npm, Hugging Face and SendGrid tokens.
      {R"(npm_([A-Za-z0-9]{36}))", 0, {"npm_"}, {}, nullptr},
      {R"(hf_([A-Za-z0-9]{30,}))", 0, {"hf_"}, {}, nullptr},
      {R"(SG\.([A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}))", 0, {"SG."}, {}, nullptr},
      // PEM private key block: the body up to the end line.
      {R"(-----BEGIN [A-Z ]*PRIVATE KEY(?: BLOCK)?-----((?:(?!-----END)[\s\S]){1,20000}+))",
       0,
       {"private key"},
       {},
       notPlaceholder,
       {{"-----BEGIN "}}},
      // Authorization header, bearer and basic credentials.
      {R"(\bauthorization["']?\s*[:=]\s*["']?(?:(?:bearer|basic|token|apikey|api-key|digest)\s+)?([A-Za-z0-9._~+/=-]{16,}))",
       ci,
       {"authorization"},
       {},
       headerToken,
       {{}, false, true}},
      {R"(\bbearer\s+([A-Za-z0-9._~+/=-]{16,}))", ci, {"bearer"}, {}, headerToken},
      {R"(\bbasic\s+([A-Za-z0-9._~+/=-]{16,}))", ci, {"basic"}, {}, opaqueToken},
      // Password inside a URL (userInfoAt() reads the same lengths and signs).
      {R"(\b[a-z][a-z0-9+.-]{1,20}://[^\s:/@]{1,64}:([^\s/@]{3,128})@)",
       ci,
       {"://"},
       {"@"},
       notPlaceholder,
       {{"://"}, true}},
      // Key, secret or token assigned a value.
      {R"((?:api[_-]?key|apikey|access[_-]?key|private[_-]?key|secret|token|credentials?|(?<!tur|mon|don|hoc|whis|joc|mic|lac|pok|smo)key)(?:[_-][A-Za-z0-9_-]{0,23}|\d{1,3})?["']?\s*(?::|=>|=)\s*["']?([A-Za-z0-9+/=_.\-]{16,}))",
       ci,
       {"key>", "secret>", "token>", "credential>"},
       {},
       assignedValue,
       {{"api", "access", "private", "secret", "token", "credential", "key"}, false, true}},
      // Password assigned a value, English or French.
      {R"((?:password|passwd|passphrase|(?<![A-Za-z])pwd(?![A-Za-z])|mot de passe|(?<![A-Za-z])mdp(?![A-Za-z]))["']?\s*(?::|=>|=)\s*["']?([^\s"'<>]{3,}[^\s"'<>,;.)]))",
       ci,
       {"password>", "passwd>", "passphrase>", "pwd>", "mot de passe>", "mdp>"},
       {},
       passwordValue,
       {{}, false, true}},
      // Password glued to -p on the command line of a MySQL or MariaDB client.
      {R"(\b(?:mysql|mysqldump|mariadb)(?![\w-])[^\n;|&]{0,200}?[ \t]-p([^\s'"]\S*|'[^'\n]+'|"[^"\n]+"))",
       0,
       {"mysql", "mariadb"},
       {},
       commandPassword},
      // Hexadecimal or base64 run right after the word token or secret (not key:
      // key fingerprints follow it), English or French.
      {R"((?:token|secret|jeton)[ \t]+([A-Za-z0-9+/_-]{32,}={0,2})(?![A-Za-z0-9+/=_-]))",
       ci,
       {"token", "secret", "jeton"},
       {},
       opaqueToken},
      // Password said or written in a sentence, English or French.
      {spokenPassword(),
       ci,
       {"password", "passwd", "passphrase", "pwd", "mot de passe", "mdp"},
       {},
       passwordValue},
  };
}

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

unsigned lowerUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }
unsigned lowerUnit(char c) {
  return lowerUnit(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// Marks the pair of units a word begins with, see pairUnit(); a word of one unit
// marks every pair it begins. A caseless word may go on with a character that
// folds to ASCII letters.
void markPair(std::bitset<0x8000>& pairs, std::string_view word, bool caseless) {
  const unsigned first = lowerUnit(word[0]) << 8;
  if (word.size() == 1) {
    for (unsigned second = 0; second <= 0x80; ++second) pairs.set(first | second);
    return;
  }
  pairs.set(first | lowerUnit(word[1]));
  if (caseless) pairs.set(first | 0x80);
}

// The rules with their trigger bits, and the trigger table by first byte.
const Compiled& compiled() {
  static const Compiled table = [] {
    Compiled out;
    std::map<std::string, uint64_t> bits;
    auto bitOf = [&bits](const std::string& trigger) {
      std::string key = lowerAscii(trigger);
      auto it = bits.find(key);
      if (it != bits.end()) return it->second;
      if (bits.size() == 64) throw std::logic_error("more than 64 secret triggers");
      uint64_t bit = uint64_t{1} << bits.size();
      bits.emplace(key, bit);
      return bit;
    };
    for (RawRule& raw : rawRules()) {
      Rule rule{Regex(raw.pattern, raw.flags), raw.accept, raw.begin,
                (raw.flags & Regex::kCaseInsensitive) != 0};
      if (rule.begin.words.empty()) {
        for (const std::string& t : raw.triggers) {
          rule.begin.words.push_back(t.ends_with('>') ? t.substr(0, t.size() - 1) : t);
        }
      }
      for (const std::string& t : raw.triggers) rule.mask |= bitOf(t);
      for (const std::string& a : raw.also) rule.needs |= bitOf(a);
      out.rules.push_back(std::move(rule));
    }
    // The rules waiting for a pass are one bit each of 32.
    if (out.rules.size() > 32) throw std::logic_error("more than 32 secret rules");
    for (const auto& [text, bit] : bits) {
      bool assign = text.ends_with('>');
      std::string bytes = assign ? text.substr(0, text.size() - 1) : text;
      out.byFirst[static_cast<unsigned char>(bytes[0])].push_back({bit, bytes, assign});
      markPair(out.triggerPairs, bytes, false);
    }
    for (size_t r = 0; r < out.rules.size(); ++r) {
      const Rule& rule = out.rules[r];
      if (rule.begin.scheme) continue;
      for (const std::string& w : rule.begin.words) {
        auto c = static_cast<unsigned char>(w[0]);
        std::set<unsigned char> firsts = {c};
        if (rule.caseless)
          firsts = {static_cast<unsigned char>(std::tolower(c)),
                    static_cast<unsigned char>(std::toupper(c))};
        for (unsigned char f : firsts) out.openings[f].push_back({r, &w});
        markPair(out.openingPairs, w, rule.caseless);
      }
    }
    return out;
  }();
  return table;
}

// The width of a character in UTF-8, by its code unit.
size_t utf8Width(char) { return 1; }
size_t utf8Width(char16_t c) {
  // 1 in ASCII, 2 up to U+07FF and for each half of a surrogate pair, else 3.
  return 1 + (c >= 0x80) + (c >= 0x800 && !U16_IS_SURROGATE(c));
}

// Whether ":" or "=" follows `end` within kAssignReach bytes of UTF-8.
template <typename Char>
bool assignmentFollows(std::basic_string_view<Char> text, size_t end) {
  size_t bytes = 0;
  for (size_t k = end; k < text.size() && bytes < kAssignReach; ++k) {
    if (text[k] == ':' || text[k] == '=') return true;
    bytes += utf8Width(text[k]);
  }
  return false;
}

// Characters whose case folding begins with an ASCII letter (ß, ſ, the Kelvin
// sign, the Latin ligatures...): under case-insensitive matching they can stand
// for the letters a match begins with.
bool foldsToAscii(char16_t c) {
  return c == 0x00DF || c == 0x0130 || c == 0x017F || c == 0x01F0 || (c >= 0x1E96 && c <= 0x1E9A) ||
         c == 0x1E9E || c == 0x212A || (c >= 0xFB00 && c <= 0xFB06);
}

// A code unit lower-cased for the pair sets of Compiled: a unit outside ASCII
// stands as 0x80. The pair at `i` is pairOf(unit at i, unit at i + 1), the end of
// the text standing as 0.
template <typename Char>
unsigned pairUnit(Char c) {
  return std::min(lowerUnit(c), 0x80u);
}

unsigned pairOf(unsigned first, unsigned second) { return first << 8 | second; }

// Walks the text's units with the pair of units at each place, each unit read once.
template <typename Char, typename Fn>
void forEachPair(std::basic_string_view<Char> text, Fn fn) {
  const size_t n = text.size();
  unsigned next = n > 0 ? pairUnit(text[0]) : 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned first = next;
    next = i + 1 < n ? pairUnit(text[i + 1]) : 0;
    fn(i, first, next);
  }
}

// Whether a character of foldsToAscii() begins at `i`, read from UTF-8 bytes.
bool foldsAt(std::string_view text, size_t i) {
  const auto a = static_cast<unsigned char>(text[i]);
  if (a < 0xC3 || i + 1 >= text.size()) return false;
  const auto b = static_cast<unsigned char>(text[i + 1]);
  const auto c = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
  return (a == 0xC3 && b == 0x9F) || (a == 0xC4 && b == 0xB0) || (a == 0xC5 && b == 0xBF) ||
         (a == 0xC7 && b == 0xB0) ||
         (a == 0xE1 && b == 0xBA && ((c >= 0x96 && c <= 0x9A) || c == 0x9E)) ||
         (a == 0xE2 && b == 0x84 && c == 0xAA) ||
         (a == 0xEF && b == 0xAC && c >= 0x80 && c <= 0x86);
}

bool foldsAt(std::u16string_view text, size_t i) { return foldsToAscii(text[i]); }

struct Presence {
  uint64_t found = 0;    // the triggers that occur
  bool folding = false;  // the text holds a character of foldsToAscii()
};

// Adds to `found` the triggers beginning at `i`, whose first unit lower-cased is
// `first`.
template <typename Char>
void matchTriggers(std::basic_string_view<Char> text, size_t i, unsigned first,
                   const Compiled& table, uint64_t& found) {
  for (const Trigger& t : table.byFirst[first]) {
    if ((found & t.bit) || i + t.bytes.size() > text.size()) continue;
    size_t k = 1;
    while (k < t.bytes.size() && lowerUnit(text[i + k]) == static_cast<unsigned char>(t.bytes[k]))
      ++k;
    if (k < t.bytes.size()) continue;
    if (!t.assign || assignmentFollows(text, i + k)) found |= t.bit;
  }
}

// The triggers that occur in the text, one pass over its code units: UTF-8 bytes
// or UTF-16 units, as triggers are ASCII.
template <typename Char>
Presence present(std::basic_string_view<Char> text, const Compiled& table) {
  Presence out;
  forEachPair(text, [&](size_t i, unsigned first, unsigned second) {
    if (first == 0x80) {
      out.folding = out.folding || foldsAt(text, i);
    } else if (table.triggerPairs[pairOf(first, second)]) {
      matchTriggers(text, i, first, table, out.found);
    }
  });
  return out;
}

std::u16string_view viewOf(const icu::UnicodeString& text) {
  return {text.getBuffer(), static_cast<size_t>(text.length())};
}

icu::UnicodeString unicodeOf(std::string_view text) { return Text::toUnicode(text); }
icu::UnicodeString unicodeOf(std::u16string_view text) {
  return {text.data(), static_cast<int32_t>(text.size())};
}

// The triggers of a text holding a character of foldsToAscii() as the caseless
// rules read it: that character counts as the letters it folds to ("ſ" as "s").
template <typename Char>
uint64_t foldedTriggers(std::basic_string_view<Char> text, const Compiled& table) {
  icu::UnicodeString folded = unicodeOf(text);
  folded.foldCase();
  return present(viewOf(folded), table).found;
}

// The triggers of the text as the caseless rules read it.
template <typename Char>
uint64_t presentFolded(std::basic_string_view<Char> text, const Compiled& table) {
  const Presence plain = present(text, table);
  return plain.folding ? plain.found | foldedTriggers(text, table) : plain.found;
}

// The rules whose triggers are all found (one bit per rule).
uint32_t pendingOf(uint64_t found, const Compiled& table) {
  uint32_t pending = 0;
  for (size_t r = 0; r < table.rules.size(); ++r) {
    const Rule& rule = table.rules[r];
    if ((rule.mask & found) && (rule.needs & found) == rule.needs) pending |= uint32_t{1} << r;
  }
  return pending;
}

// Whether `word` may begin at `i`. Caseless, a non-ASCII character that stops the
// comparison leaves the place possible, for the expression to decide.
bool beginsAt(std::u16string_view text, size_t i, const std::string& word, bool caseless) {
  for (size_t k = 0; k < word.size(); ++k) {
    if (i + k >= text.size()) return false;
    char16_t c = text[i + k];
    char16_t w = static_cast<unsigned char>(word[k]);
    if (!caseless) {
      if (c != w) return false;
    } else if (c >= 0x80) {
      return foldsToAscii(c);
    } else if (lowerUnit(c) != lowerUnit(w)) {
      return false;
    }
  }
  return true;
}

bool schemeChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'+' || c == u'.' || c == u'-' || foldsToAscii(c);
}

// The places where matches can begin, per rule, in ascending order.
using Places = std::vector<std::vector<int32_t>>;

// What a name and the quotes and spaces between it and its ":" or "=" can hold,
// caseless: ASCII letters, digits, "_", "-", quotes, white space, and any
// character outside ASCII.
bool nameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'-' || c == u'"' || c == u'\'' || c == u' ' ||
         (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c >= 0x80;
}

// What one walk over a text's units finds: the places of the rules in `rules` (one
// bit per rule) and, unless they are known already, the text's triggers (as
// presentFolded() finds them). A named rule's place needs ":" or "=" as the first
// character after it that no name holds.
struct Survey {
  uint64_t found = 0;
  Places places;
};

constexpr uint32_t kAllRules = ~uint32_t{0};

Survey survey(std::u16string_view text, const Compiled& table, uint32_t rules, bool triggers) {
  Survey out{0, Places(table.rules.size())};
  auto add = [&out](size_t rule, size_t i) {
    std::vector<int32_t>& list = out.places[rule];
    if (list.empty() || list.back() != static_cast<int32_t>(i))
      list.push_back(static_cast<int32_t>(i));
  };
  // The first character no name holds at or after the last named place.
  std::optional<size_t> stop;
  auto assigned = [&text, &stop](size_t i) {
    if (!stop || *stop < i) {
      for (stop = i; *stop < text.size() && nameChar(text[*stop]);) ++*stop;
    }
    return *stop < text.size() && (text[*stop] == u':' || text[*stop] == u'=');
  };
  bool folding = false;
  forEachPair(text, [&](size_t i, unsigned first, unsigned second) {
    const char16_t c = text[i];
    if (c >= 0x80) {
      if (!foldsToAscii(c)) return;
      folding = true;
      for (size_t r = 0; r < table.rules.size(); ++r) {
        const Rule& rule = table.rules[r];
        if ((rules >> r & 1) && rule.caseless && !rule.begin.scheme &&
            (!rule.begin.named || assigned(i)))
          add(r, i);
      }
      return;
    }
    const unsigned pair = pairOf(first, second);
    if (triggers && table.triggerPairs[pair]) matchTriggers(text, i, first, table, out.found);
    if (!table.openingPairs[pair]) return;
    for (const Opening& o : table.openings[c]) {
      const Rule& rule = table.rules[o.rule];
      if ((rules >> o.rule & 1) && beginsAt(text, i, *o.word, rule.caseless) &&
          (!rule.begin.named || assigned(i)))
        add(o.rule, i);
    }
  });
  if (triggers && folding) out.found |= foldedTriggers(text, table);
  return out;
}

// Whether "user:password@" may follow "://" at `at`, as the URL rule reads it:
// the first ":", "/" or "@" after it is a ":", and the first "/" or "@" after that
// an "@", each within the lengths the rule allows.
bool userInfoAt(const icu::UnicodeString& text, int32_t at) {
  auto firstOf = [&text](int32_t from, int32_t reach, std::u16string_view stops) {
    const int32_t end = std::min(text.length(), from + reach);
    for (int32_t i = from; i < end; ++i) {
      if (stops.find(text[i]) != std::u16string_view::npos) return i;
    }
    return int32_t{-1};
  };
  const int32_t colon = firstOf(at, 65, u":/@");
  if (colon <= at || text[colon] != u':') return false;
  const int32_t sign = firstOf(colon + 1, 129, u"/@");
  return sign > colon + 3 && text[sign] == u'@';
}

// Where the rule's matches can begin, for Regex::allAt.
Regex::Starts startsOf(const Rule& rule, const icu::UnicodeString& text,
                       const std::vector<int32_t>& places) {
  if (rule.begin.scheme) {
    // A scheme of 2 to 21 characters right before "://".
    return [&text](int32_t from) {
      for (int32_t q = text.indexOf(u"://", from); q >= 0; q = text.indexOf(u"://", q + 1)) {
        if (!userInfoAt(text, q + 3)) continue;
        int32_t r = q;
        while (r > from && q - r < 21 && schemeChar(text[r - 1])) --r;
        if (r <= q - 2) return r;
      }
      return int32_t{-1};
    };
  }
  return [&places](int32_t from) {
    auto it = std::lower_bound(places.begin(), places.end(), from);
    return it == places.end() ? int32_t{-1} : *it;
  };
}

// Moves the places behind masked ranges by the change in length. Places inside a
// range are dropped: the placeholder begins no rule's match, so no place is new.
void shift(Places& places, const std::vector<Regex::Range>& masked, int32_t length) {
  for (std::vector<int32_t>& list : places) {
    std::vector<int32_t> moved;
    moved.reserve(list.size());
    size_t m = 0;
    int32_t delta = 0;
    for (int32_t p : list) {
      for (; m < masked.size() && masked[m].end <= p; ++m) {
        delta += length - (masked[m].end - masked[m].start);
      }
      if (m < masked.size() && masked[m].start <= p) continue;
      moved.push_back(p + delta);
    }
    list = std::move(moved);
  }
}

// Replaces the ranges (in order, not overlapping) by the placeholder: in place
// when none is shorter than it, as the text then only moves towards its start.
void replaceRanges(icu::UnicodeString& text, const std::vector<Regex::Range>& ranges) {
  static const icu::UnicodeString hidden = Text::toUnicode(placeholder);
  const int32_t size = hidden.length();
  const bool shrinks = std::all_of(ranges.begin(), ranges.end(), [size](const Regex::Range& r) {
    return r.end - r.start >= size;
  });
  const int32_t length = text.length();
  char16_t* units = shrinks ? text.getBuffer(-1) : nullptr;
  if (!units) {
    icu::UnicodeString out(length + static_cast<int32_t>(ranges.size()) * size, 0, 0);
    int32_t from = 0;
    for (const Regex::Range& r : ranges) {
      out.append(text, from, r.start - from).append(hidden);
      from = r.end;
    }
    out.append(text, from, length - from);
    text.swap(out);
    return;
  }
  int32_t to = ranges.front().start;
  for (size_t i = 0; i < ranges.size(); ++i) {
    std::char_traits<char16_t>::copy(units + to, hidden.getBuffer(), size);
    to += size;
    const int32_t from = ranges[i].end;
    const int32_t next = i + 1 < ranges.size() ? ranges[i + 1].start : length;
    std::char_traits<char16_t>::move(units + to, units + from, next - from);
    to += next - from;
  }
  text.releaseBuffer(to);
}

// Masks the accepted matches of one rule; the masked ranges, in order.
std::vector<Regex::Range> apply(const Rule& rule, icu::UnicodeString& text,
                                const std::vector<int32_t>& places) {
  std::vector<Regex::Range> kept;
  for (const Regex::Match& m : rule.re.allAt(text, startsOf(rule, text, places))) {
    const Regex::Range& g = m.groups[1];
    if (!g.matched() || g.start == g.end) continue;
    if (rule.accept && !rule.accept(text.tempSubStringBetween(g.start, g.end))) continue;
    kept.push_back(g);
  }
  if (!kept.empty()) replaceRanges(text, kept);
  return kept;
}

// One pass of the rules in `pending` over the text, masking it in place from the
// places of its survey; the number of masked spans.
int maskOnce(icu::UnicodeString& text, const Compiled& table, uint32_t pending, Places places) {
  for (size_t r = 0; r < table.rules.size(); ++r) {
    if (!(pending >> r & 1)) places[r].clear();
  }
  int count = 0;
  for (size_t r = 0; r < table.rules.size(); ++r) {
    if (!(pending >> r & 1)) continue;
    std::vector<Regex::Range> ranges = apply(table.rules[r], text, places[r]);
    if (ranges.empty()) continue;
    count += static_cast<int>(ranges.size());
    shift(places, ranges, static_cast<int32_t>(placeholder.size()));
  }
  return count;
}

// Passes over a masked text, at most, until one finds nothing new.
constexpr int kMaxPasses = 4;

}  // namespace

Pending pending(std::string_view text) {
  if (text.size() < kMinBytes) return {};
  const Compiled& table = compiled();
  return {pendingOf(presentFolded(text, table), table)};
}

// A mask can bring parts of a text together that a rule then reads as a new
// secret: the text is scanned again until nothing new is found, so masked text
// stays as it is when scanned again.
int maskUnits(icu::UnicodeString& text, std::optional<Pending> found) {
  const Compiled& table = compiled();
  const std::u16string_view units = viewOf(text);
  if (found ? !*found : units.size() < kMinBytes && Text::utf8Length(units) < kMinBytes) return 0;
  int count = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const bool known = pass == 0 && found;
    Survey walk = survey(viewOf(text), table, known ? found->rules : kAllRules, !known);
    const uint32_t rules = known ? found->rules : pendingOf(walk.found, table);
    const int masked = rules == 0 ? 0 : maskOnce(text, table, rules, std::move(walk.places));
    if (masked == 0) break;
    count += masked;
  }
  return count;
}

// The text is read as UTF-8 bytes until a rule may apply, then converted once.
Result scan(std::string_view text) {
  const Pending found = pending(text);
  if (!found) return {std::string(text), 0};
  icu::UnicodeString masked = Text::toUnicode(text);
  const int count = maskUnits(masked, found);
  if (count == 0) return {std::string(text), 0};
  return {Text::toUtf8(masked), count};
}

std::string mask(std::string_view text) { return scan(text).text; }

bool contains(std::string_view text) { return scan(text).count > 0; }

}  // namespace tidewell::Secrets
