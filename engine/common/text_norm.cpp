/*
 * Brings text to one comparable form and computes a hash that can be continued piece by piece.
 */
#include "common/regex.h"
#include "common/text.h"

namespace tidewell::Text {

std::string norm(std::string_view text) {
  static const Regex space(R"(\s+)");
  icu::UnicodeString u = toUnicode(lower(text));
  icu::UnicodeString straight;
  for (int32_t i = 0; i < u.length(); ++i) {
    char16_t c = u[i];
    if (c == u'‘' || c == u'’')
      straight.append(u'\'');
    else if (c == u'“' || c == u'”')
      straight.append(u'"');
    else if (c == u'…')
      straight.append(u"...");
    else
      straight.append(c);
  }
  // Runs of white space, line breaks included, must become single spaces first, because trimSpaces
  // removes only spaces and tabs.
  return trimSpaces(toUtf8(space.replaceAll(straight, u" ")));
}

uint64_t fnv1a(std::string_view bytes, uint64_t before) {
  uint64_t hash = before;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace tidewell::Text
