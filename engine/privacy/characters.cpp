/*
 * Splits UTF-8 text into characters and classifies them through ICU. Both case tests share one
 * helper, which reads the Unicode property of a lone code point and compares case mappings for a
 * longer cluster; the letter and number tests look at the first code point alone. An empty
 * character fails every test.
 */
#include "privacy/characters.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include "common/text.h"

namespace tidewell::Characters {
namespace {

UChar32 firstScalar(std::string_view character) {
  icu::UnicodeString s = Text::toUnicode(character);
  return s.isEmpty() ? U_SENTINEL : s.char32At(0);
}

bool isSingleScalar(const icu::UnicodeString& s) { return s.countChar32() == 1; }

bool hasCase(const icu::UnicodeString& s) {
  icu::UnicodeString upper = s;
  icu::UnicodeString lower = s;
  upper.toUpper(icu::Locale::getRoot());
  lower.toLower(icu::Locale::getRoot());
  return upper != lower;
}

bool isCased(std::string_view character, UProperty property, bool upper) {
  icu::UnicodeString s = Text::toUnicode(character);
  if (s.isEmpty()) return false;
  if (isSingleScalar(s)) return u_hasBinaryProperty(s.char32At(0), property);
  icu::UnicodeString mapped = s;
  if (upper) {
    mapped.toUpper(icu::Locale::getRoot());
  } else {
    mapped.toLower(icu::Locale::getRoot());
  }
  // A cluster without case, such as a digit with a combining mark, equals both its mappings;
  // without hasCase it would count as upper-case and lower-case at once.
  return mapped == s && hasCase(s);
}

}  // namespace

std::vector<std::string> split(std::string_view utf8) { return Text::characters(utf8); }

bool isUpper(std::string_view character) { return isCased(character, UCHAR_UPPERCASE, true); }

bool isLower(std::string_view character) { return isCased(character, UCHAR_LOWERCASE, false); }

bool isLetter(std::string_view character) {
  UChar32 c = firstScalar(character);
  return c != U_SENTINEL && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view character) {
  UChar32 c = firstScalar(character);
  return c != U_SENTINEL && Text::isNumberChar(c);
}

}  // namespace tidewell::Characters
