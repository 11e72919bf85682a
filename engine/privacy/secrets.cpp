#include "privacy/secrets.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "common/regex.h"
#include "common/text.h"

namespace tidewell::Secrets {
namespace {

// Decides whether one captured secret is really one (false leaves it unmasked).
using Accept = bool (*)(const icu::UnicodeString&);

struct RawRule {
  const char* pattern;
  uint32_t flags;
  std::vector<std::string> triggers;  // a trailing ">" marks an assignment trigger
  std::vector<std::string> also;
  Accept accept;  // nullptr accepts everything
};

struct Rule {
  Regex re;
  Accept accept;
  uint64_t mask = 0;   // one bit per trigger
  uint64_t needs = 0;  // one bit per `also` string
};

struct Trigger {
  uint64_t bit;
  std::string bytes;
  bool assign;  // counts only when ":" or "=" follows within 40 bytes
};

struct Compiled {
  std::vector<Rule> rules;
  std::array<std::vector<Trigger>, 256> byFirst;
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
      {R"((?:sk|pk|rk)_(?:live|test)_([A-Za-z0-9]{16,}))", 0, {"_live_", "_test_"}, {}, nullptr},
      // npm, Hugging Face and SendGrid tokens.
      {R"(npm_([A-Za-z0-9]{36}))", 0, {"npm_"}, {}, nullptr},
      {R"(hf_([A-Za-z0-9]{30,}))", 0, {"hf_"}, {}, nullptr},
      {R"(SG\.([A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}))", 0, {"SG."}, {}, nullptr},
      // PEM private key block: the body up to the end line.
      {R"(-----BEGIN [A-Z ]*PRIVATE KEY(?: BLOCK)?-----((?:(?!-----END)[\s\S]){1,20000}+))",
       0,
       {"private key"},
       {},
       nullptr},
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
       notPlaceholder},
      // Key, secret or token assigned a value.
      {R"((?:api[_-]?key|apikey|access[_-]?key|private[_-]?key|secret|token|credentials?|(?<!tur|mon|don|hoc|whis|joc|mic|lac|pok|smo)key)(?:[_-][A-Za-z0-9_-]{0,23}|\d{1,3})?["']?\s*(?::|=>|=)\s*["']?([A-Za-z0-9+/=_.\-]{16,}))",
       ci,
       {"key>", "secret>", "token>", "credential>"},
       {},
       assignedValue},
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
      Rule rule{Regex(raw.pattern, raw.flags), raw.accept};
      for (const std::string& t : raw.triggers) rule.mask |= bitOf(t);
      for (const std::string& a : raw.also) rule.needs |= bitOf(a);
      out.rules.push_back(std::move(rule));
    }
    for (const auto& [text, bit] : bits) {
      bool assign = text.ends_with('>');
      std::string bytes = assign ? text.substr(0, text.size() - 1) : text;
      out.byFirst[static_cast<unsigned char>(bytes[0])].push_back({bit, bytes, assign});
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

// Masks the accepted matches of one rule, last to first; the number masked.
int apply(const Rule& rule, icu::UnicodeString& text) {
  static const icu::UnicodeString hidden = Text::toUnicode(placeholder);
  std::vector<Regex::Range> kept;
  for (const Regex::Match& m : rule.re.all(text)) {
    const Regex::Range& g = m.groups[1];
    if (!g.matched() || g.start == g.end) continue;
    if (rule.accept && !rule.accept(text.tempSubStringBetween(g.start, g.end))) continue;
    kept.push_back(g);
  }
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    text.replace(it->start, it->end - it->start, hidden);
  }
  return static_cast<int>(kept.size());
}

}  // namespace

Result scan(std::string_view text) {
  if (text.size() < kMinBytes) return {std::string(text), 0};
  const Compiled& table = compiled();
  const uint64_t found = present(text, table);
  if (found == 0) return {std::string(text), 0};
  icu::UnicodeString masked;
  bool converted = false;
  int count = 0;
  for (const Rule& rule : table.rules) {
    if (!(rule.mask & found) || (rule.needs & found) != rule.needs) continue;
    if (!converted) {
      masked = Text::toUnicode(text);
      converted = true;
    }
    count += apply(rule, masked);
  }
  if (count == 0) return {std::string(text), 0};
  return {Text::toUtf8(masked), count};
}

std::string mask(std::string_view text) { return scan(text).text; }

bool contains(std::string_view text) { return scan(text).count > 0; }

}  // namespace tidewell::Secrets
