/*
 * Converts between UTF-8 and ICU's UTF-16 strings, and on top of that counts, cuts, trims, folds
 * and splits text. Work on user-perceived characters walks one break iterator kept per thread,
 * while plain ASCII takes byte-wise shortcuts in count, prefix and cutWithin. Because calls on a
 * thread share that iterator, each walk sets its own text first and ends before another starts.
 * Ill-formed input that passes through toUnicode comes back with U+FFFD in place of the bad bytes.
 */
#include "common/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tidewell::Text {
namespace {

// ICU owns the instance, so callers must not delete it.
const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  return *icu::Normalizer2::getNFCInstance(status);
}

const icu::Normalizer2& nfdNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  return *icu::Normalizer2::getNFDInstance(status);
}

bool isSpaceOrTab(UChar32 c) { return c == ' ' || c == '\t'; }
bool isWhite(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x0085 || c == 0x2028 || c == 0x2029; }

// Steps by whole code points, so `pred` never sees half a surrogate pair. When everything matches,
// `start` reaches `end` and the result is empty.
template <class Pred>
std::string trimWith(std::string_view utf8, Pred pred) {
  icu::UnicodeString text = toUnicode(utf8);
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && pred(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    int32_t before = text.moveIndex32(end, -1);
    if (!pred(text.char32At(before))) break;
    end = before;
  }
  return toUtf8(text.tempSubStringBetween(start, end));
}

// The thread's iterator over user-perceived characters; null when ICU cannot make one.
// Making an iterator costs far more than a short text's walk: one per thread.
icu::BreakIterator* characterIterator() {
  // The lambda runs once per thread. A failure is kept too, so that thread stays on its callers'
  // fallbacks.
  thread_local const std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return it.get();
}

// The first `most` offsets where the characters of `text` begin (its length counting
// as one, last).
std::vector<int32_t> firstBoundaries(const icu::UnicodeString& text, size_t most) {
  icu::BreakIterator* it = characterIterator();
  std::vector<int32_t> out;
  if (!it) {
    // Without an iterator each code point counts as a character. The length itself is pushed as
    // the last offset; the break is needed because moveIndex32 does not move past the end.
    for (int32_t i = 0; i <= text.length() && out.size() < most; i = text.moveIndex32(i, 1)) {
      out.push_back(i);
      if (i == text.length()) break;
    }
    return out;
  }
  it->setText(text);
  // Empty text gives the single offset 0.
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE && out.size() < most; b = it->next())
    out.push_back(b);
  return out;
}

// The first `bytes` bytes of `utf8`, or a little fewer so as not to end inside a sequence.
std::string_view leadingBytes(std::string_view utf8, size_t bytes) {
  if (bytes >= utf8.size()) return utf8;
  // A sequence has at most three continuation bytes, so three steps back reach its lead byte. In
  // "a€" (61 E2 82 AC) a limit of 3 steps back over AC and 82 to E2, and only the 1 byte of "a" is
  // kept.
  for (int back = 0; back < 3 && bytes > 0 && (utf8[bytes] & 0xC0) == 0x80; ++back) --bytes;
  return utf8.substr(0, bytes);
}

}  // namespace

std::vector<int32_t> boundaries(const icu::UnicodeString& text) {
  return firstBoundaries(text, SIZE_MAX);
}

bool isAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// toUtf8 sizes its buffer by this sum, so it must match what the conversion writes. "é", "€" and
// one surrogate pair give 2 + 3 + 4 = 9.
size_t utf8Length(std::u16string_view units) {
  const size_t n = units.size();
  size_t bytes = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = units[i];
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (U16_IS_LEAD(c) && i + 1 < n && U16_IS_TRAIL(units[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

std::string toUtf8(const icu::UnicodeString& text) {
  // Converted in one call into a string of the exact size; a lone surrogate becomes
  // U+FFFD, as toUTF8String does.
  const size_t bytes =
      utf8Length(std::u16string_view(text.getBuffer(), static_cast<size_t>(text.length())));
  // ICU takes the capacity as an int32_t, so a larger result goes through toUTF8String, as does an
  // empty one.
  if (bytes == 0 || bytes > INT32_MAX) {
    std::string out;
    text.toUTF8String(out);
    return out;
  }
  std::string out(bytes, '\0');
  UErrorCode status = U_ZERO_ERROR;
  // The exact size leaves ICU no room for a terminator, which it reports as a warning and not as a
  // failure.
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(bytes), nullptr, text.getBuffer(),
                     text.length(), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

size_t count(std::string_view utf8) {
  if (utf8.empty()) return 0;
  // In ASCII every byte is a character of its own, except that CR LF is one.
  if (isAscii(utf8)) {
    size_t pairs = 0;
    for (size_t i = utf8.find("\r\n"); i != std::string_view::npos; i = utf8.find("\r\n", i + 2)) {
      ++pairs;
    }
    return utf8.size() - pairs;
  }
  // The last offset is the text's length, so there is one offset more than characters.
  return boundaries(toUnicode(utf8)).size() - 1;
}

std::string prefix(std::string_view utf8, size_t n) {
  // CR is excluded because CR LF is one character of two bytes. A large `n` is fine, as substr
  // stops at the end.
  if (isAscii(utf8) && utf8.find('\r') == std::string_view::npos) {
    return std::string(utf8.substr(0, n));
  }
  // Only the start of a long text is read: a part that holds the first `n` characters
  // and the start of the next, grown until it does. Where a character ends depends on
  // what comes before and on the next one only.
  const size_t most = std::min(n, utf8.size()) + 1;
  // Taking the smaller of `n` and the size above keeps a huge `n` from overflowing these sums. For
  // n = 10 in a long text, `most` is 11 and the first part has up to 108 bytes.
  for (size_t bytes = 4 * most + 64;; bytes *= 2) {
    const std::string_view part = leadingBytes(utf8, bytes);
    const icu::UnicodeString text = toUnicode(part);
    const std::vector<int32_t> b = firstBoundaries(text, most + 1);
    // With n = 10, b[10] ends the tenth character. Asking for a twelfth offset makes sure that
    // more text follows it in this part, so the cut does not come from where the part ended.
    if (b.size() > most) return toUtf8(text.tempSubStringBetween(0, b[most - 1]));
    // The whole text was read and holds no more than `n` characters.
    if (part.size() == utf8.size()) return toUtf8(text);
  }
}

Cut cutWithin(std::string_view utf8, size_t bytes) {
  if (bytes >= utf8.size()) return {utf8.size(), 0};
  // Stays below the text's size, so utf8[kept] can be read below.
  size_t kept = leadingBytes(utf8, bytes).size();
  icu::BreakIterator* it = characterIterator();
  if (isAscii(utf8) || !it) {
    if (kept > 0 && utf8[kept - 1] == '\r' && utf8[kept] == '\n') --kept;  // CR LF is one
    return {kept, count(utf8.substr(kept))};
  }
  // Walked in place (a text of megabytes is not copied): offsets are the text's bytes.
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  it->setText(text, status);
  // The iterator holds a shallow clone, so the handle can go now, but the bytes of `utf8` must
  // stay in place during the walk.
  utext_close(text);
  if (U_FAILURE(status)) return {kept, count(utf8.substr(kept))};
  const auto at = static_cast<int32_t>(kept);
  // Both calls leave the iterator on the offset chosen, and the count below goes on from there.
  // For "ab", "e" and a combining acute (61 62 65 CC 81) with a limit of 3, offset 3 is inside the
  // last character, so 2 bytes are kept and the rest is 1.
  kept = static_cast<size_t>(it->isBoundary(at) ? at : it->preceding(at));
  size_t rest = 0;
  while (it->next() != icu::BreakIterator::DONE) ++rest;
  return {kept, rest};
}

std::string suffix(std::string_view utf8, size_t n) {
  icu::UnicodeString text = toUnicode(utf8);
  std::vector<int32_t> b = boundaries(text);
  // With "abc" and n = 2 the offsets are 0, 1, 2, 3, so the cut is at b[4 - 1 - 2] = 1 and "bc" is
  // left.
  if (n + 1 >= b.size()) return toUtf8(text);
  return toUtf8(text.tempSubStringBetween(b[b.size() - 1 - n]));
}

std::vector<std::string> characters(std::string_view utf8) {
  icu::UnicodeString text = toUnicode(utf8);
  std::vector<int32_t> b = boundaries(text);
  std::vector<std::string> out;
  for (size_t i = 1; i < b.size(); ++i)
    out.push_back(toUtf8(text.tempSubStringBetween(b[i - 1], b[i])));
  return out;
}

std::string nfc(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = nfcNormalizer().normalize(toUnicode(utf8), status);
  // On failure the input comes back as it was, not normalized.
  return U_SUCCESS(status) ? toUtf8(out) : std::string(utf8);
}

std::string lower(std::string_view utf8) {
  icu::UnicodeString text = toUnicode(utf8);
  text.toLower(icu::Locale::getRoot());
  return toUtf8(text);
}

namespace {

// NFD turns "é" into "e" and U+0301, which is dropped. NFC then rejoins what was only taken apart,
// such as Hangul syllables. Spacing and enclosing marks stay.
icu::UnicodeString withoutMarks(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString decomposed = nfdNormalizer().normalize(toUnicode(utf8), status);
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
  }
  return nfcNormalizer().normalize(bare, status);
}

}  // namespace

std::string stripMarks(std::string_view utf8) { return toUtf8(withoutMarks(utf8)); }

// Folding goes further than lower-casing: "Straße" becomes "strasse".
std::string fold(std::string_view utf8) {
  icu::UnicodeString composed = withoutMarks(utf8);
  composed.foldCase();
  return toUtf8(composed);
}

std::string trimSpaces(std::string_view utf8) { return trimWith(utf8, isSpaceOrTab); }
std::string trim(std::string_view utf8) { return trimWith(utf8, isWhite); }

bool isNumberChar(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

std::vector<std::string> splitNonEmpty(std::string_view text, char separator) {
  std::vector<std::string> out;
  size_t from = 0;
  // "a,,b" gives "a" and "b": the piece between the commas has `to` equal to `from`. After the
  // last piece `from` is one past the size, which ends the loop.
  while (from <= text.size()) {
    size_t to = text.find(separator, from);
    if (to == std::string_view::npos) to = text.size();
    if (to > from) out.emplace_back(text.substr(from, to - from));
    from = to + 1;
  }
  return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` matches at every position, so the loop below could run without end. The search
  // resumes after the inserted text, so replacing "a" by "aa" does end.
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string validUtf8(std::string_view bytes) { return toUtf8(toUnicode(bytes)); }

// U8_NEXT moves `i` past each sequence and sets `c` negative for an ill-formed one, overlong forms
// and encoded surrogates included. Empty input is well-formed.
bool isUtf8(std::string_view bytes) {
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(bytes.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace tidewell::Text
