#include "common/secrets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "common/regex.h"
#include "common/text.h"

namespace tidewell::Secrets {
namespace {

// Decides whether one captured secret is really one (false leaves it unmasked).
using Accept = bool (*)(const icu::UnicodeString&);

// Where a rule's matches can begin: with one of `words` (its triggers unless
// told otherwise), or, for URLs, in the scheme before "://".
struct Begin {
  std::vector<std::string> words;
  bool scheme = false;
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
  std::array<std::vector<Trigger>, 256> byFirst;
  std::array<std::vector<Opening>, 128> openings;  // by first ASCII character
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
       nullptr,
       {{"-----BEGIN "}}},
      // Authorization header, bearer and basic credentials.
      {R"(\bauthorization["']?\s*[:=]\s*["']?(?:(?:bearer|basic|token|apikey|api-key|digest)\s+)?([A-Za-z0-9._~+/=-]{16,}))",
       ci,
       {"authorization"},
       {},
       headerToken},
      {R"(\bbearer\s+([A-Za-z0-9._~+/=-]{16,}))", ci, {"bearer"}, {}, headerToken},
      {R"(\bbasic\s+([A-Za-z0-9._~+/=-]{16,}))", ci, {"basic"}, {}, opaqueToken},
      // Password inside a URL.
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
       {{"api", "access", "private", "secret", "token", "credential", "key"}}},
      // Password assigned a value, English or French.
      {R"((?:password|passwd|passphrase|(?<![A-Za-z])pwd(?![A-Za-z])|mot de passe|(?<![A-Za-z])mdp(?![A-Za-z]))["']?\s*(?::|=>|=)\s*["']?([^\s"'<>]{3,}[^\s"'<>,;.)]))",
       ci,
       {"password>", "passwd>", "passphrase>", "pwd>", "mot de passe>", "mdp>"},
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

unsigned char lowerByte(char c) {
  auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b - 'A' + 'a') : b;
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
    for (const auto& [text, bit] : bits) {
      bool assign = text.ends_with('>');
      std::string bytes = assign ? text.substr(0, text.size() - 1) : text;
      out.byFirst[static_cast<unsigned char>(bytes[0])].push_back({bit, bytes, assign});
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
      }
    }
    return out;
  }();
  return table;
}

bool assignmentFollows(std::string_view text, size_t end) {
  size_t stop = std::min(text.size(), end + kAssignReach);
  for (size_t k = end; k < stop; ++k) {
    if (text[k] == ':' || text[k] == '=') return true;
  }
  return false;
}

// The set of triggers that occur in the text, one pass over its bytes.
uint64_t present(std::string_view text, const Compiled& table) {
  uint64_t found = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    for (const Trigger& t : table.byFirst[lowerByte(text[i])]) {
      if ((found & t.bit) || i + t.bytes.size() > n) continue;
      size_t k = 1;
      while (k < t.bytes.size() && lowerByte(text[i + k]) == static_cast<unsigned char>(t.bytes[k]))
        ++k;
      if (k < t.bytes.size()) continue;
      if (!t.assign || assignmentFollows(text, i + k)) found |= t.bit;
    }
  }
  return found;
}

// Characters whose case folding begins with an ASCII letter (ß, ſ, the Kelvin
// sign, the Latin ligatures...): under case-insensitive matching they can stand
// for the letters a match begins with.
bool foldsToAscii(char16_t c) {
  return c == 0x00DF || c == 0x0130 || c == 0x017F || c == 0x01F0 || (c >= 0x1E96 && c <= 0x1E9A) ||
         c == 0x1E9E || c == 0x212A || (c >= 0xFB00 && c <= 0xFB06);
}

char16_t lowerAscii16(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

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
    } else if (lowerAscii16(c) != lowerAscii16(w)) {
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

// The places of the rules in `pending` (one bit per rule), in one pass.
Places placesOf(std::u16string_view text, const Compiled& table, uint32_t pending) {
  Places out(table.rules.size());
  auto add = [&out](size_t rule, size_t i) {
    if (out[rule].empty() || out[rule].back() != static_cast<int32_t>(i))
      out[rule].push_back(static_cast<int32_t>(i));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c < 0x80) {
      for (const Opening& o : table.openings[c]) {
        const Rule& rule = table.rules[o.rule];
        if ((pending >> o.rule & 1) && beginsAt(text, i, *o.word, rule.caseless)) add(o.rule, i);
      }
    } else if (foldsToAscii(c)) {
      for (size_t r = 0; r < table.rules.size(); ++r) {
        if ((pending >> r & 1) && table.rules[r].caseless && !table.rules[r].begin.scheme)
          add(r, i);
      }
    }
  }
  return out;
}

// Where the rule's matches can begin, for Regex::allAt.
Regex::Starts startsOf(const Rule& rule, const icu::UnicodeString& text,
                       const std::vector<int32_t>& places) {
  if (rule.begin.scheme) {
    // A scheme of 2 to 21 characters right before "://".
    return [&text](int32_t from) {
      for (int32_t q = text.indexOf(u"://", from); q >= 0; q = text.indexOf(u"://", q + 1)) {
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

// Masks the accepted matches of one rule, building the result in `spare`; the
// masked ranges, in order.
std::vector<Regex::Range> apply(const Rule& rule, icu::UnicodeString& text,
                                icu::UnicodeString& spare, const std::vector<int32_t>& places) {
  static const icu::UnicodeString hidden = Text::toUnicode(placeholder);
  std::vector<Regex::Range> kept;
  for (const Regex::Match& m : rule.re.allAt(text, startsOf(rule, text, places))) {
    const Regex::Range& g = m.groups[1];
    if (!g.matched() || g.start == g.end) continue;
    if (rule.accept && !rule.accept(text.tempSubStringBetween(g.start, g.end))) continue;
    kept.push_back(g);
  }
  if (kept.empty()) return kept;
  const int32_t needed = text.length() + static_cast<int32_t>(kept.size()) * hidden.length();
  if (spare.getCapacity() < needed)
    spare = icu::UnicodeString(needed, 0, 0);
  else
    spare.remove();
  int32_t from = 0;
  for (const Regex::Range& r : kept) {
    spare.append(text, from, r.start - from).append(hidden);
    from = r.end;
  }
  spare.append(text, from, text.length() - from);
  text.swap(spare);
  return kept;
}

}  // namespace

Result scan(std::string_view text) {
  if (text.size() < kMinBytes) return {std::string(text), 0};
  const Compiled& table = compiled();
  const uint64_t found = present(text, table);
  if (found == 0) return {std::string(text), 0};
  uint32_t pending = 0;
  for (size_t r = 0; r < table.rules.size(); ++r) {
    const Rule& rule = table.rules[r];
    if ((rule.mask & found) && (rule.needs & found) == rule.needs) pending |= uint32_t{1} << r;
  }
  if (pending == 0) return {std::string(text), 0};
  icu::UnicodeString masked = Text::toUnicode(text);
  icu::UnicodeString spare;
  Places places =
      placesOf({masked.getBuffer(), static_cast<size_t>(masked.length())}, table, pending);
  int count = 0;
  for (size_t r = 0; r < table.rules.size(); ++r) {
    if (!(pending >> r & 1)) continue;
    std::vector<Regex::Range> ranges = apply(table.rules[r], masked, spare, places[r]);
    if (ranges.empty()) continue;
    count += static_cast<int>(ranges.size());
    shift(places, ranges, static_cast<int32_t>(placeholder.size()));
  }
  if (count == 0) return {std::string(text), 0};
  Result out{{}, count};
  out.text.reserve(text.size() + static_cast<size_t>(count) * placeholder.size());
  masked.toUTF8String(out.text);
  return out;
}

std::string mask(std::string_view text) { return scan(text).text; }

bool contains(std::string_view text) { return scan(text).count > 0; }

}  // namespace tidewell::Secrets
