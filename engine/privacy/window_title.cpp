/*
 * Reduces a raw title to its meaningful part by pattern replacements in a fixed order, then masks
 * and shortens it. "● (3) Inbox - Google Chrome" loses the symbol, the counter and the browser
 * name in turn, leaving "Inbox".
 */
#include "privacy/window_title.h"

#include "common/redact.h"
#include "common/regex.h"
#include "common/text.h"

namespace tidewell::WindowTitle {
namespace {

constexpr size_t kTitleCut = 2000;
constexpr size_t kTitleMax = 110;

}  // namespace

std::string clean(std::string_view title) {
  // An opening bracket is spared here so that the unread pattern can still match "(3) ".
  static const Regex leading(R"(^[^\p{L}\p{N}(\[]+)");
  static const Regex newItems(R"( - \d+ (nouveaux éléments|new items?))");
  static const Regex unread(R"(^\(\d+\) )");
  // The macOS browsers, and the suffixes Linux browsers put in their titles.
  static const Regex browser(
      R"( [–—-] (Google Chrome|Arc|Safari|Brave|Firefox|Mozilla Firefox|Microsoft Edge|Chromium)$)");
  icu::UnicodeString t = Text::toUnicode(Text::trim(title));
  t = leading.replaceAll(t, u"");
  t = newItems.replaceAll(t, u"");
  t = unread.replaceAll(t, u"");
  t = browser.replaceAll(t, u"");
  std::string cut = Text::prefix(Text::toUtf8(t), kTitleCut);
  // Masking comes before the final cut, which could otherwise leave half an address that no longer
  // looks like one.
  return Text::prefix(Redact::pii(cut), kTitleMax);
}

}  // namespace tidewell::WindowTitle
