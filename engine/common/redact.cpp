#include "common/redact.h"

#include <algorithm>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "common/text.h"

namespace tidewell::Redact {
namespace {

// Phones are handled as lists of code points: every character a candidate can
// hold (digits, "+", separators) is a single code point.
using Chars = std::u32string;
using View = std::u32string_view;

constexpr size_t kMaxPieceLength = 25;
constexpr size_t kMaxStarts = 5;
constexpr size_t kMinDigits = 9;
constexpr size_t kMaxDigits = 15;
// The shortest phone candidate after its "+": a digit, six characters, a digit.
constexpr size_t kMinPhoneRun = 8;

Chars charsOf(const icu::UnicodeString& u) {
  Chars out;
  out.reserve(static_cast<size_t>(u.length()));
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(u.char32At(i));
  return out;
}

icu::UnicodeString unicodeOf(View chars) {
  icu::UnicodeString out;
  for (char32_t c : chars) out.append(static_cast<UChar32>(c));
  return out;
}

bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// In ASCII only "0" to "9" are numbers and digits.
bool isNumber(char32_t c) {
  return c < 0x80 ? isAsciiDigit(c) : Text::isNumberChar(static_cast<UChar32>(c));
}

// A decimal digit of any script ("\d" of a regular expression).
bool isDigit(char32_t c) { return c < 0x80 ? isAsciiDigit(c) : u_isdigit(static_cast<UChar32>(c)); }

bool isSeparator(char32_t c) {
  return c == U' ' || c == U'(' || c == U')' || c == U'.' || c == U'-';
}

bool isLineEnd(char32_t c) {
  return (c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

char32_t at(View chars, size_t i) { return i < chars.size() ? chars[i] : 0; }

// Whether `shape` stands at `from`: "d" a digit, any other character itself.
bool shapeAt(View chars, size_t from, std::string_view shape) {
  for (size_t k = 0; k < shape.size(); ++k) {
    const char32_t c = at(chars, from + k);
    if (shape[k] == 'd' ? !isDigit(c) : c != static_cast<char32_t>(shape[k])) return false;
  }
  return true;
}

// Whether `shape` is the whole text, a final line break allowed after it.
bool wholeShape(View chars, std::string_view shape) {
  if (!shapeAt(chars, 0, shape)) return false;
  const View rest = chars.substr(std::min(shape.size(), chars.size()));
  return rest.empty() || rest == U"\r\n" || (rest.size() == 1 && isLineEnd(rest[0]));
}

bool yearAt(View chars, size_t i) { return shapeAt(chars, i, "19dd") || shapeAt(chars, i, "20dd"); }

// The lengths of a day (1 to 31, "0" before one digit allowed) at `i`: a bit each.
unsigned dayLengths(View chars, size_t i) {
  const char32_t a = at(chars, i), b = at(chars, i + 1);
  const bool one = a >= U'1' && a <= U'9';
  const bool two = (a == U'0' && b >= U'1' && b <= U'9') ||
                   ((a == U'1' || a == U'2') && isDigit(b)) ||
                   (a == U'3' && (b == U'0' || b == U'1'));
  return (one ? 1u : 0u) | (two ? 2u : 0u);
}

// The same for a month (1 to 12).
unsigned monthLengths(View chars, size_t i) {
  const char32_t a = at(chars, i), b = at(chars, i + 1);
  const bool one = a >= U'1' && a <= U'9';
  const bool two = (a == U'0' && b >= U'1' && b <= U'9') || (a == U'1' && b >= U'0' && b <= U'2');
  return (one ? 1u : 0u) | (two ? 2u : 0u);
}

bool dateSeparator(char32_t c) { return c == U' ' || c == U'.' || c == U'/' || c == U'-'; }

// A day, month and year joined by " ", ".", "/" or "-", with no digit right
// before or after it.
bool dayMonthYearIn(View chars) {
  for (size_t p = 0; p < chars.size(); ++p) {
    if (p > 0 && isDigit(chars[p - 1])) continue;
    const unsigned days = dayLengths(chars, p);
    for (size_t d = 1; d <= 2; ++d) {
      if (!(days & d) || !dateSeparator(at(chars, p + d))) continue;
      const size_t m = p + d + 1;
      const unsigned months = monthLengths(chars, m);
      for (size_t n = 1; n <= 2; ++n) {
        if (!(months & n) || !dateSeparator(at(chars, m + n))) continue;
        const size_t y = m + n + 1;
        if (yearAt(chars, y) && (y + 4 == chars.size() || !isDigit(chars[y + 4]))) return true;
      }
    }
  }
  return false;
}

// The runs of number characters: how many, the first one's length, whether one
// has 5 or more, whether every later one has exactly 3.
struct Groups {
  size_t count = 0;
  size_t first = 0;
  bool long5 = false;
  bool laterThrees = true;
};

Groups groupsOf(View chars) {
  Groups g;
  size_t run = 0;
  auto close = [&g, &run] {
    if (!run) return;
    if (g.count == 0) g.first = run;
    if (g.count > 0 && run != 3) g.laterThrees = false;
    g.long5 = g.long5 || run >= 5;
    ++g.count;
    run = 0;
  };
  for (char32_t c : chars) {
    if (isNumber(c))
      ++run;
    else
      close();
  }
  close();
  return g;
}

size_t digitCount(View chars) { return std::count_if(chars.begin(), chars.end(), isNumber); }

// Whether the whole text is a phone number, given its number of number characters.
bool phoneChars(View chars, size_t digits) {
  if (digits < kMinDigits || digits > kMaxDigits) return false;
  if (shapeAt(chars, 0, "dddd-dd-dd") || dayMonthYearIn(chars)) return false;
  const bool international = chars.starts_with(U"+") || chars.starts_with(U"00");
  const bool leadingZero = chars.starts_with(U"0");
  if (!international && digits == chars.size()) return digits == 10 && leadingZero;
  if (!international && yearAt(chars, 0)) return false;
  if (international) return true;
  const Groups groups = groupsOf(chars);
  if (!leadingZero && groups.long5) return false;
  if (digits >= 12) return false;
  if (!leadingZero && groups.count >= 3 && groups.first <= 3 && groups.laterThrees) {
    return false;  // grouped in thousands, as amounts are
  }
  if (chars.find_first_of(U" -(") != View::npos) return true;
  return wholeShape(chars, "dd.dd.dd.dd.dd") || wholeShape(chars, "ddd.ddd.dddd");
}

// Every number character but the last two replaced by "*", in place.
void maskNumber(char32_t* chars, size_t length) {
  int kept = 0;
  for (size_t i = length; i-- > 0;) {
    if (!isNumber(chars[i])) continue;
    if (kept < 2)
      ++kept;
    else
      chars[i] = U'*';
  }
}

// "+", "(", "0" and a non-zero digit, or "00" and a non-zero digit.
bool dialPrefix(View piece) {
  auto nonZero = [&](size_t i) { return i < piece.size() && piece[i] >= U'1' && piece[i] <= U'9'; };
  if (piece.empty()) return false;
  if (piece[0] == U'+' || piece[0] == U'(') return true;
  if (piece[0] != U'0') return false;
  return nonZero(1) || (piece.size() > 1 && piece[1] == U'0' && nonZero(2));
}

// A candidate searched for phone numbers in parts [lo, hi): the count of number
// characters of any part and the end of any run of separators take constant time,
// so the search is linear in the candidate.
class Search {
 public:
  explicit Search(Chars chars)
      : chars_(std::move(chars)), numbers_(chars_.size() + 1), pastSeparators_(chars_.size() + 1) {
    for (size_t i = 0; i < chars_.size(); ++i) numbers_[i + 1] = numbers_[i] + isNumber(chars_[i]);
    pastSeparators_[chars_.size()] = chars_.size();
    for (size_t i = chars_.size(); i-- > 0;)
      pastSeparators_[i] = isSeparator(chars_[i]) ? pastSeparators_[i + 1] : i;
  }

  // The candidate with every phone number inside it masked.
  Chars masked() const {
    Chars out(chars_);
    std::vector<std::pair<size_t, size_t>> parts = {{0, chars_.size()}};
    while (!parts.empty()) {
      const auto [lo, hi] = parts.back();
      parts.pop_back();
      // Fewer number characters than a phone number has: nothing to find.
      if (digits(lo, hi) < kMinDigits) continue;
      if (phone(lo, hi)) {
        maskNumber(out.data() + lo, hi - lo);
        continue;
      }
      const auto best = bestPiece(lo, hi);
      if (!best) continue;
      const auto [s, e] = *best;
      maskNumber(out.data() + s, e - s);
      parts.emplace_back(lo, s);
      parts.emplace_back(restStart(e, hi), hi);
    }
    return out;
  }

 private:
  size_t digits(size_t from, size_t to) const { return numbers_[to] - numbers_[from]; }
  View part(size_t from, size_t to) const { return View(chars_).substr(from, to - from); }
  bool phone(size_t from, size_t to) const { return phoneChars(part(from, to), digits(from, to)); }
  // Where the text after a number ending at `e` begins, past its separators.
  size_t restStart(size_t e, size_t hi) const { return std::min(pastSeparators_[e], hi); }

  // Up to five places where a number could begin.
  std::vector<size_t> startsOf(size_t lo, size_t hi) const {
    std::vector<size_t> out;
    size_t i = lo;
    while (i < hi && out.size() < kMaxStarts) {
      const char32_t c = chars_[i];
      if (!isNumber(c) && c != U'+' && c != U'(') {
        ++i;
        continue;
      }
      out.push_back(i);
      size_t next = i + 1;
      while (next < hi && !isSeparator(chars_[next])) ++next;
      if (next >= hi) break;
      i = next;
    }
    return out;
  }

  // The ends of the phone numbers of [lo, hi) beginning at `s`, longest first;
  // only the first with `firstOnly`.
  std::vector<size_t> pieceEnds(size_t lo, size_t hi, size_t s, bool firstOnly = false) const {
    std::vector<size_t> out;
    for (size_t e = std::min(s + kMaxPieceLength, hi); e >= s + 2; --e) {
      if (!(e == hi || isSeparator(chars_[e])) || !isNumber(chars_[e - 1])) continue;
      const bool admitted = dialPrefix(part(s, e)) ? (s == lo || chars_[s - 1] == U' ') : s == lo;
      if (!admitted || !phone(s, e)) continue;
      out.push_back(e);
      if (firstOnly) break;
    }
    return out;
  }

  // The end of the number beginning at `s`: the longest, unless a shorter one
  // leaves a phone number right after it (two numbers in a row).
  std::optional<size_t> pieceEnd(size_t lo, size_t hi, size_t s) const {
    const std::vector<size_t> ends = pieceEnds(lo, hi, s);
    if (ends.empty()) return std::nullopt;
    for (size_t e : ends) {
      const size_t rest = restStart(e, hi);
      if (rest < hi && !pieceEnds(rest, hi, rest, true).empty()) return e;
    }
    return ends.front();
  }

  // The number of [lo, hi) to mask first: the most digits, a dialling start
  // counting for three more; the earlier one on equal scores.
  std::optional<std::pair<size_t, size_t>> bestPiece(size_t lo, size_t hi) const {
    std::optional<std::pair<size_t, size_t>> best;
    size_t bestScore = 0;
    for (size_t s : startsOf(lo, hi)) {
      const std::optional<size_t> e = pieceEnd(lo, hi, s);
      if (!e) continue;
      const char32_t first = chars_[s];
      const size_t score =
          digits(s, *e) + (first == U'0' || first == U'+' || first == U'(' ? 3 : 0);
      if (!best || score > bestScore) {
        best = {s, *e};
        bestScore = score;
      }
    }
    return best;
  }

  Chars chars_;
  std::vector<size_t> numbers_;         // number characters before each place
  std::vector<size_t> pastSeparators_;  // the first place at or after each that is no separator
};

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

// Whether a character of a phone candidate (one of "[\d ().\-]") may stand at `i`; any
// character outside ASCII may, for the pattern to decide.
bool inPhoneRun(char16_t c) {
  return c >= 0x80 || isAsciiDigit(c) || c == u' ' || c == u'(' || c == u')' || c == u'.' ||
         c == u'-';
}

// Where a phone candidate can begin: "+", "(" or a decimal digit, not right after an
// ASCII letter, digit, "_" or "/", and (after the "+") at the start of a run of at
// least 8 characters that a candidate may hold. What this leaves is left to the pattern.
Regex::Starts phoneStarts(const icu::UnicodeString& text) {
  const std::u16string_view units(text.getBuffer(), static_cast<size_t>(text.length()));
  auto opens = [units, &text](size_t i) {
    const char16_t c = units[i];
    if (c < 0x80) return c == u'+' || c == u'(' || isAsciiDigit(c);
    return !U16_IS_TRAIL(c) && u_isdigit(text.char32At(static_cast<int32_t>(i)));
  };
  auto joined = [units](size_t i) {
    const char16_t b = i > 0 ? units[i - 1] : u' ';
    return (b >= u'a' && b <= u'z') || (b >= u'A' && b <= u'Z') || isAsciiDigit(b) || b == u'_' ||
           b == u'/';
  };
  auto longRun = [units](size_t i) {
    if (units[i] == u'+') ++i;
    if (units.size() - i < kMinPhoneRun) return false;
    return std::all_of(units.begin() + i, units.begin() + i + kMinPhoneRun, inPhoneRun);
  };
  return [units, opens, joined, longRun](int32_t from) {
    for (size_t i = static_cast<size_t>(from); i < units.size(); ++i) {
      if (opens(i) && !joined(i) && longRun(i)) return static_cast<int32_t>(i);
    }
    return int32_t{-1};
  };
}

// Whether a text in UTF-8 holds an "@" or a number character, as an e-mail address
// or a phone number needs.
bool mayHoldPersonal(std::string_view text) {
  const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < n;) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == '@' || isAsciiDigit(byte)) return true;
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c >= 0 && Text::isNumberChar(c)) return true;
  }
  return false;
}

// Replaces the matches (in order, not overlapping) by what `replace` makes of them,
// building the text anew in one pass; whether any changed.
template <class Fn>
bool replaceMatches(const std::vector<Regex::Match>& matches, icu::UnicodeString& text,
                    Fn replace) {
  icu::UnicodeString out;
  int32_t from = 0;
  bool changed = false;
  for (const Regex::Match& m : matches) {
    const icu::UnicodeString found = m.text(text);
    const icu::UnicodeString replacement = replace(found);
    if (replacement == found) continue;
    if (!changed) out = icu::UnicodeString(text.length() + 64, 0, 0);
    out.append(text, from, m.start() - from).append(replacement);
    from = m.end();
    changed = true;
  }
  if (!changed) return false;
  out.append(text, from, text.length() - from);
  text.swap(out);
  return true;
}

// Masks the e-mail addresses and phone numbers of a text in place; whether any was.
bool maskPersonal(icu::UnicodeString& u) {
  const bool at = u.indexOf(u'@') >= 0;
  const bool number = hasNumber(u);
  bool changed = false;
  if (at) changed |= replaceMatches(emails(u), u, maskedEmail);
  if (number) {
    changed |= replaceMatches(phone().allAt(u, phoneStarts(u)), u,
                              [](const icu::UnicodeString& candidate) {
                                return unicodeOf(Search(charsOf(candidate)).masked());
                              });
  }
  return changed;
}

}  // namespace

const Regex& email() {
  static const Regex re(R"([\p{L}\p{N}._%+\-]+@[\p{L}\p{N}\-]+(?:\.[\p{L}\p{N}\-]+)*\.\p{L}{2,})");
  return re;
}

std::vector<Regex::Match> emails(const icu::UnicodeString& text) {
  return email().allAt(text, addressStarts(text));
}

const Regex& phone() {
  static const Regex re(
      R"((?<![\p{L}\p{N}_/])(?:\+|00)?\(?\d[\d ().\-]{6,}\d(?![\p{L}\p{N}_]|:\d|\s?[€$£%]))");
  return re;
}

std::string pii(std::string_view text) {
  const Secrets::Pending found = Secrets::pending(text);
  if (!found && !mayHoldPersonal(text)) return std::string(text);
  icu::UnicodeString u = Text::toUnicode(text);
  bool changed = found && Secrets::maskUnits(u, found) > 0;
  if (maskPersonal(u)) {
    // A masked address or number can leave a rest the secret scan reads anew.
    Secrets::maskUnits(u);
    changed = true;
  }
  return changed ? Text::toUtf8(u) : std::string(text);
}

Secrets::Result secrets(std::string_view text) { return Secrets::scan(text); }

bool isPhone(std::string_view text) {
  const Chars chars = charsOf(Text::toUnicode(text));
  return phoneChars(chars, digitCount(chars));
}

std::string maskCandidate(std::string_view text) {
  return Text::toUtf8(unicodeOf(Search(charsOf(Text::toUnicode(text))).masked()));
}

std::string maskPhone(std::string_view text) {
  Chars chars = charsOf(Text::toUnicode(text));
  maskNumber(chars.data(), chars.size());
  return Text::toUtf8(unicodeOf(chars));
}

}  // namespace tidewell::Redact
