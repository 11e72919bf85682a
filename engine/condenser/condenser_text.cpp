#include "condenser/condenser_text.h"

#include <curl/curl.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

#include "common/text.h"
#include "privacy/characters.h"
#include "privacy/redact.h"

namespace tidewell {
namespace {

constexpr size_t kTitleCut = 2000;
constexpr size_t kTitleMax = 110;
constexpr size_t kUrlCut = 1000;
constexpr size_t kHostMax = 70;
constexpr size_t kSplitOver = 220;
constexpr size_t kWholeUnder = 261;
constexpr size_t kChunk = 240;

struct UrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

std::string urlPart(CURLU* h, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(h, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

// Whether the URL text has a path after its authority ("https://host/..." yes,
// "https://host?q" no).
bool hasPath(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return true;
  size_t end = url.find_first_of("/?#", scheme + 3);
  return end != std::string_view::npos && url[end] == '/';
}

bool isLineBreak(UChar32 c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The raw lines of a text; "\r\n" is one break.
std::vector<icu::UnicodeString> rawLines(const icu::UnicodeString& text) {
  std::vector<icu::UnicodeString> out;
  int32_t from = 0;
  for (int32_t i = 0; i < text.length(); ++i) {
    if (!isLineBreak(text.charAt(i))) continue;
    out.emplace_back(text, from, i - from);
    if (text.charAt(i) == u'\r' && i + 1 < text.length() && text.charAt(i + 1) == u'\n') ++i;
    from = i + 1;
  }
  out.emplace_back(text, from);
  return out;
}

// Whether the UTF-8 text may hold a line break or a tag: the bytes of the breaks
// (U+0085 and U+2028/9 included) and "<".
bool mayNeedDefusing(std::string_view text) {
  for (unsigned char c : text) {
    if ((c >= 0x0A && c <= 0x0D) || c == '<' || c == 0x85 || c == 0xA8 || c == 0xA9) return true;
  }
  return false;
}

std::string trimPiece(const icu::UnicodeString& piece) {
  auto strip = [](UChar32 c) {
    return u_isUWhiteSpace(c) || c == u'*' || c == u'\u203A' || c == u'>';
  };
  int32_t from = 0;
  int32_t to = piece.length();
  while (from < to && strip(piece.char32At(from))) from = piece.moveIndex32(from, 1);
  while (to > from && strip(piece.char32At(piece.moveIndex32(to, -1)))) {
    to = piece.moveIndex32(to, -1);
  }
  return Text::toUtf8(piece.tempSubStringBetween(from, to));
}

void addPiece(const icu::UnicodeString& piece, std::vector<std::string>& out) {
  std::string trimmed = trimPiece(piece);
  if (Text::count(trimmed) < kWholeUnder) {
    out.push_back(std::move(trimmed));
    return;
  }
  auto chars = Characters::split(trimmed);
  for (size_t i = 0; i < chars.size(); i += kChunk) {
    std::string chunk;
    for (size_t j = i; j < std::min(i + kChunk, chars.size()); ++j) chunk += chars[j];
    out.push_back(std::move(chunk));
  }
}

}  // namespace

const Regex& Condenser::pieceSplit() {
  static const Regex re(R"(\s*[•▪●◦]\s*|(?<=[.!?:])\s+(?=[\p{Lu}"«(])|\s{3,})");
  return re;
}

std::vector<std::string> Condenser::breakLines(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& line : rawLines(Text::toUnicode(text))) out.push_back(Text::toUtf8(line));
  return out;
}

std::string Condenser::asData(std::string_view text) {
  static const Regex breaks(R"(\r\n|[\n\x{0B}\f\r\x{85}\x{2028}\x{2029}])");
  static const Regex tags(R"(<(\s*/?\s*(?:timeline|evidence|context|task|memory)\b[^<>]*)>)",
                          Regex::kCaseInsensitive);
  if (!mayNeedDefusing(text)) return std::string(text);
  icu::UnicodeString t = breaks.replaceAll(Text::toUnicode(text), u" ");
  return Text::toUtf8(tags.replaceAll(t, u"\u2039$1\u203A"));
}

std::string Condenser::cleanWindow(std::string_view title) {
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
  return Text::prefix(Redact::pii(cut), kTitleMax);
}

std::string Condenser::host(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> h(curl_url());
  if (!h) return {};
  const std::string text(url);
  if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  std::string host = urlPart(h.get(), CURLUPART_HOST, 0);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return {};
  if (hasPath(text)) host += urlPart(h.get(), CURLUPART_PATH, CURLU_URLDECODE);
  return Text::prefix(Redact::pii(Text::prefix(host, kUrlCut)), kHostMax);
}

std::string Condenser::key(std::string_view line, size_t max) {
  std::string out;
  size_t kept = 0;
  for (const auto& c : Characters::split(Text::lower(line))) {
    if (kept == max) break;
    if (!Characters::isLetter(c) && !Characters::isNumber(c)) continue;
    out += c;
    ++kept;
  }
  return out;
}

std::vector<std::string> Condenser::splitLines(std::string_view text) {
  static const Regex white(R"(\s+)");
  std::vector<std::string> out;
  for (const auto& raw : rawLines(Text::toUnicode(text))) {
    const icu::UnicodeString line =
        Text::toUnicode(Text::trimSpaces(Text::toUtf8(white.replaceAll(raw, u" "))));
    if (line.indexOf(u"(truncated ") >= 0) continue;
    // A line of few code points has no more characters: skip counting them.
    if (static_cast<size_t>(line.countChar32()) <= kSplitOver ||
        Text::count(Text::toUtf8(line)) <= kSplitOver) {
      addPiece(line, out);
      continue;
    }
    int32_t from = 0;
    for (const auto& m : pieceSplit().all(line)) {
      addPiece(line.tempSubStringBetween(from, m.start()), out);
      from = m.end();
    }
    addPiece(line.tempSubString(from), out);
  }
  return out;
}

double Condenser::letterShare(std::string_view line) {
  const icu::UnicodeString text = Text::toUnicode(line);
  double letters = 0;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    if (U_GET_GC_MASK(text.char32At(i)) & (U_GC_L_MASK | U_GC_M_MASK)) ++letters;
  }
  return letters / std::max(static_cast<double>(Text::count(line)), 1.0);
}

double Condenser::score(std::string_view line) {
  const double length = static_cast<double>(Text::count(line));
  double words = 0;
  bool inWord = false;
  for (char c : line) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return letterShare(line) + 2 * std::min(length, 160.0) / 160 + 2 * std::min(words, 14.0) / 14;
}

const std::string& Condenser::SafeNames::operator()(const std::string& name) {
  auto [it, fresh] = masked_.try_emplace(name);
  if (fresh) it->second = Redact::pii(Text::prefix(name, 40));
  return it->second;
}

}  // namespace tidewell
