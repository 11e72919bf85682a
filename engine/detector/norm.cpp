/*
 * Reduces text to a plain form in which case, curly quotes, the ellipsis character and runs of
 * white space no longer matter to a comparison.
 */
#include "common/regex.h"
#include "common/text.h"
#include "detector/detector.h"

namespace tidewell {

std::string Detector::norm(std::string_view text) {
  static const Regex space(R"(\s+)");
  icu::UnicodeString u = Text::toUnicode(Text::lower(text));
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
  // Trimming comes last, when each end holds one space at most.
  return Text::trimSpaces(Text::toUtf8(space.replaceAll(straight, u" ")));
}

}  // namespace tidewell
