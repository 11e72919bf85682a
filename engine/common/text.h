// Text: Unicode-aware helpers over UTF-8 strings. "Characters" are user-perceived
// characters (grapheme clusters); cuts never split one.
#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell::Text {

icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& text);
// The length in UTF-8 of UTF-16 units, a lone surrogate counted as the U+FFFD that
// toUtf8 puts in its place.
size_t utf8Length(std::u16string_view units);

// Number of user-perceived characters.
size_t count(std::string_view utf8);
// The first `n` user-perceived characters.
std::string prefix(std::string_view utf8, size_t n);
// Where to cut `utf8` to keep at most `bytes` of it, whole characters only: the bytes
// kept, and the characters of the rest.
struct Cut {
  size_t bytes = 0;
  size_t restCharacters = 0;
};
Cut cutWithin(std::string_view utf8, size_t bytes);
// The last `n` user-perceived characters.
std::string suffix(std::string_view utf8, size_t n);
// The user-perceived characters, in order.
std::vector<std::string> characters(std::string_view utf8);
// The UTF-16 offsets where the user-perceived characters of `text` begin, and its
// length last.
std::vector<int32_t> boundaries(const icu::UnicodeString& text);
// True when every byte is ASCII.
bool isAscii(std::string_view bytes);

// NFC normal form.
std::string nfc(std::string_view utf8);
// Full Unicode lower-casing with the root locale.
std::string lower(std::string_view utf8);
// Accents removed: NFD, combining marks dropped, NFC.
std::string stripMarks(std::string_view utf8);
// Name folding: NFD, combining marks dropped, NFC, case folded.
std::string fold(std::string_view utf8);

// Trims spaces and tabs only.
std::string trimSpaces(std::string_view utf8);
// Trims all white space and line breaks.
std::string trim(std::string_view utf8);

// True for any code point with a Unicode numeric type.
bool isNumberChar(UChar32 c);

// The form in which quotes and captured lines are compared: lower case, curly
// quotes made straight, "…" as "...", every run of white space one space, trimmed.
std::string norm(std::string_view utf8);

// The pieces of `text` between the `separator` bytes, empty pieces dropped.
std::vector<std::string> splitNonEmpty(std::string_view text, char separator);
// `text` with every `from` replaced by `to`, left to right; unchanged for an empty `from`.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);
// The parts with `separator` between each two.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// FNV-1a's 64-bit offset basis: the hash of no bytes.
inline constexpr uint64_t kFnv1aBasis = 0xcbf29ce484222325ULL;
// The 64-bit FNV-1a hash of the bytes; given the hash of the bytes before them, that of
// the whole, so that bytes read a piece at a time hash as when read at once.
uint64_t fnv1a(std::string_view bytes, uint64_t before = kFnv1aBasis);

// Repairs invalid UTF-8 (each bad sequence becomes U+FFFD).
std::string validUtf8(std::string_view bytes);
// True when `bytes` is well-formed UTF-8.
bool isUtf8(std::string_view bytes);

}  // namespace tidewell::Text
