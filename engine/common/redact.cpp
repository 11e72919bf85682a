#include "common/redact.h"

#include <algorithm>
#include <optional>

#include <unicode/uchar.h>

#include "common/text.h"

namespace tidewell::Redact {
namespace {

// Phones are handled as lists of code points: every character a candidate can
// hold (digits, "+", separators) is a single code point.
using Chars = std::u32string;

constexpr size_t kMaxPieceLength = 25;
constexpr size_t kMaxStarts = 5;

Chars charsOf(const icu::UnicodeString& u) {
  Chars out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(u.char32At(i));
  return out;
}

icu::UnicodeString unicodeOf(const Chars& chars) {
  icu::UnicodeString out;
  for (char32_t c : chars) out.append(static_cast<UChar32>(c));
  return out;
}

bool isNumber(char32_t c) { return Text::isNumberChar(static_cast<UChar32>(c)); }

bool isSeparator(char32_t c) {
  return c == U' ' || c == U'(' || c == U')' || c == U'.' || c == U'-';
}

size_t digitCount(const Chars& chars) {
  return std::count_if(chars.begin(), chars.end(), isNumber);
}

bool startsWith(const Chars& chars, std::u32string_view prefix) {
  return std::u32string_view(chars).starts_with(prefix);
}

// Lengths of the runs of number characters.
std::vector<size_t> groupsOf(const Chars& chars) {
  std::vector<size_t> out;
  size_t run = 0;
  for (char32_t c : chars) {
    if (isNumber(c)) {
      ++run;
    } else if (run) {
      out.push_back(run);
      run = 0;
    }
  }
  if (run) out.push_back(run);
  return out;
}

bool phoneChars(const Chars& chars) {
  static const Regex isoDate(R"(^\d{4}-\d{2}-\d{2})");
  static const Regex dayMonthYear(
      R"((?:^|\D)(?:0?[1-9]|[12]\d|3[01])[ ./-](?:0?[1-9]|1[0-2])[ ./-](?:19|20)\d{2}(?:\D|$))");
  static const Regex yearStart(R"(^(19|20)\d{2})");
  static const Regex dotted(R"(^\d{2}(\.\d{2}){4}$|^\d{3}\.\d{3}\.\d{4}$)");

  const size_t digits = digitCount(chars);
  if (digits < 9 || digits > 15) return false;
  const icu::UnicodeString text = unicodeOf(chars);
  if (isoDate.contains(text) || dayMonthYear.contains(text)) return false;
  const bool international = startsWith(chars, U"+") || startsWith(chars, U"00");
  const bool leadingZero = startsWith(chars, U"0");
  if (!international && digits == chars.size()) return digits == 10 && leadingZero;
  if (!international && yearStart.contains(text)) return false;
  if (international) return true;
  const std::vector<size_t> groups = groupsOf(chars);
  if (!leadingZero && std::any_of(groups.begin(), groups.end(), [](size_t g) { return g >= 5; }))
    return false;
  if (digits >= 12) return false;
  if (!leadingZero && groups.size() >= 3 && groups[0] <= 3 &&
      std::all_of(groups.begin() + 1, groups.end(), [](size_t g) { return g == 3; })) {
    return false;  // grouped in thousands, as amounts are
  }
  if (chars.find_first_of(U" -(") != Chars::npos) return true;
  return dotted.contains(text);
}

Chars masked(Chars chars) {
  int kept = 0;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
    if (!isNumber(*it)) continue;
    if (kept < 2)
      ++kept;
    else
      *it = U'*';
  }
  return chars;
}

// "+", "(", "0" and a non-zero digit, or "00" and a non-zero digit.
bool dialPrefix(const Chars& piece) {
  auto nonZero = [&](size_t i) { return i < piece.size() && piece[i] >= U'1' && piece[i] <= U'9'; };
  if (piece.empty()) return false;
  if (piece[0] == U'+' || piece[0] == U'(') return true;
  if (piece[0] != U'0') return false;
  return nonZero(1) || (piece.size() > 1 && piece[1] == U'0' && nonZero(2));
}

// Up to five places where a number could begin.
std::vector<size_t> startsOf(const Chars& chars) {
  std::vector<size_t> out;
  size_t i = 0;
  while (i < chars.size() && out.size() < kMaxStarts) {
    char32_t c = chars[i];
    if (!isNumber(c) && c != U'+' && c != U'(') {
      ++i;
      continue;
    }
    out.push_back(i);
    size_t next = i + 1;
    while (next < chars.size() && !isSeparator(chars[next])) ++next;
    if (next >= chars.size()) break;
    i = next;
  }
  return out;
}

// The longest phone number beginning at `s`, as its end.
std::optional<size_t> pieceEnd(const Chars& chars, size_t s) {
  const size_t n = chars.size();
  for (size_t e = std::min(s + kMaxPieceLength, n); e >= s + 2; --e) {
    if (!(e == n || isSeparator(chars[e])) || !isNumber(chars[e - 1])) continue;
    Chars piece = chars.substr(s, e - s);
    bool admitted = dialPrefix(piece) ? (s == 0 || chars[s - 1] == U' ') : s == 0;
    if (admitted && phoneChars(piece)) return e;
  }
  return std::nullopt;
}

Chars maskChars(const Chars& chars) {
  if (phoneChars(chars)) return masked(chars);
  std::optional<std::pair<size_t, size_t>> best;
  size_t bestScore = 0;
  for (size_t s : startsOf(chars)) {
    std::optional<size_t> e = pieceEnd(chars, s);
    if (!e) continue;
    char32_t first = chars[s];
    size_t score = digitCount(chars.substr(s, *e - s)) +
                   (first == U'0' || first == U'+' || first == U'(' ? 3 : 0);
    if (!best || score > bestScore) {
      best = {s, *e};
      bestScore = score;
    }
  }
  if (!best) return chars;
  auto [s, e] = *best;
  return maskChars(chars.substr(0, s)) + masked(chars.substr(s, e - s)) +
         maskChars(chars.substr(e));
}

bool hasNumber(const icu::UnicodeString& u) {
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    if (Text::isNumberChar(u.char32At(i))) return true;
  }
  return false;
}

// First character, "***", then the address from its "@".
icu::UnicodeString maskedEmail(const icu::UnicodeString& address) {
  icu::UnicodeString first = Text::toUnicode(Text::prefix(Text::toUtf8(address), 1));
  return first + u"***" + address.tempSubString(address.indexOf(u'@'));
}

bool inLocalPart(UChar32 c) {
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0 || c == '.' || c == '_' ||
         c == '%' || c == '+' || c == '-';
}

// Where an address can begin: the start of the run of local-part characters
// before an "@". When the address at that start fails, so does every later start
// before the same "@", which is then passed over.
Regex::Starts addressStarts(const icu::UnicodeString& text) {
  return [&text, tried = int32_t{-1}, at = int32_t{-1}](int32_t from) mutable {
    int32_t q = text.indexOf(u'@', from == tried + 1 && at >= from ? at + 1 : from);
    for (; q >= 0; q = text.indexOf(u'@', q + 1)) {
      int32_t r = q;
      while (r > from && inLocalPart(text.char32At(text.moveIndex32(r, -1)))) {
        r = text.moveIndex32(r, -1);
      }
      if (r < q) {
        tried = r;
        at = q;
        return r;
      }
    }
    return int32_t{-1};
  };
}

// Replaces the matches (last to first) by what `replace` makes of them.
template <class Fn>
bool replaceMatches(const std::vector<Regex::Match>& matches, icu::UnicodeString& text,
                    Fn replace) {
  bool changed = false;
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    icu::UnicodeString found = it->text(text);
    icu::UnicodeString replacement = replace(found);
    if (replacement == found) continue;
    text.replace(it->start(), it->end() - it->start(), replacement);
    changed = true;
  }
  return changed;
}

}  // namespace

const Regex& email() {
  static const Regex re(R"([\p{L}\p{N}._%+\-]+@[\p{L}\p{N}\-]+(?:\.[\p{L}\p{N}\-]+)*\.\p{L}{2,})");
  return re;
}

const Regex& phone() {
  static const Regex re(
      R"((?<![\p{L}\p{N}_/])(?:\+|00)?\(?\d[\d ().\-]{6,}\d(?![\p{L}\p{N}_]|:\d|\s?[€$£%]))");
  return re;
}

std::string pii(std::string_view text) {
  std::string scanned = Secrets::scan(text).text;
  icu::UnicodeString u = Text::toUnicode(scanned);
  const bool at = u.indexOf(u'@') >= 0;
  const bool number = hasNumber(u);
  if (!at && !number) return scanned;
  bool changed = false;
  if (at) changed |= replaceMatches(email().allAt(u, addressStarts(u)), u, maskedEmail);
  if (number) {
    changed |= replaceMatches(phone().all(u), u, [](const icu::UnicodeString& candidate) {
      return unicodeOf(maskChars(charsOf(candidate)));
    });
  }
  return changed ? Text::toUtf8(u) : scanned;
}

Secrets::Result secrets(std::string_view text) { return Secrets::scan(text); }

bool isPhone(std::string_view text) { return phoneChars(charsOf(Text::toUnicode(text))); }

std::string maskCandidate(std::string_view text) {
  return Text::toUtf8(unicodeOf(maskChars(charsOf(Text::toUnicode(text)))));
}

std::string maskPhone(std::string_view text) {
  return Text::toUtf8(unicodeOf(masked(charsOf(Text::toUnicode(text)))));
}

}  // namespace tidewell::Redact
