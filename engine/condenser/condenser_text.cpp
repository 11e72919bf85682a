/*
 * Turns captured screen text and URLs into the forms the condenser compares, ranks and places in
 * prompts. splitLines() takes text through raw lines, white-space folding and, for long lines,
 * separator cuts and fixed-size chunks. Most helpers have a cheap ASCII route, where a byte is a
 * character, and an ICU route for the rest; a change to one has to be matched in the other or
 * equal text is treated differently. No data passes between calls except in SafeNames, which
 * remembers names already masked.
 */
#include "condenser/condenser_text.h"

#include <curl/curl.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/redact.h"
#include "common/text.h"

namespace tidewell {
namespace {

constexpr size_t kUrlCut = 1000;
constexpr size_t kHostMax = 70;
// The two limits are separate steps: a line of 230 characters is over 220 and is tried at
// separators, yet a piece of up to 260 stays whole. A piece of 261 becomes 240 and 21, so a
// slightly long piece leaves no tiny remainder.
constexpr size_t kSplitOver = 220;
constexpr size_t kWholeUnder = 261;
constexpr size_t kChunk = 240;

struct UrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

// libcurl allocates the value, so it is copied before curl_free(). A part that is absent or can't
// be read gives the empty string, which host() relies on.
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
  // libcurl reports the path "/" even for a URL without one; this check on the raw text keeps
  // host() from adding that slash.
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return true;
  size_t end = url.find_first_of("/?#", scheme + 3);
  return end != std::string_view::npos && url[end] == '/';
}

// Whether the UTF-8 text may hold a line break or a tag: the bytes of the breaks
// (U+0085 and U+2028/9 included) and "<".
bool mayNeedDefusing(std::string_view text) {
  for (unsigned char c : text) {
    // The last three values are only the final bytes of their UTF-8 sequences, so other letters
    // match too: "é" ends in 0xA9. Such a false hit costs a slower pass and changes nothing.
    if ((c >= 0x0A && c <= 0x0D) || c == '<' || c == 0x85 || c == 0xA8 || c == 0xA9) return true;
  }
  return false;
}

// The wrapper tags of every prompt that carries captured text, with "<" and ">"
// made "‹" and "›".
icu::UnicodeString defused(const icu::UnicodeString& text) {
  // The word boundary leaves longer names such as "<tasks>" alone, while "</task >" becomes
  // "‹/task ›". The group holds everything between the brackets, so the text itself is kept.
  static const Regex tags(
      R"(<(\s*/?\s*(?:timeline|evidence|context|task|memory|recent_work|desktop_files|)"
      R"(unfinished_items|captured_today)\b[^<>]*)>)",
      Regex::kCaseInsensitive);
  return tags.replaceAll(text, u"\u2039$1\u203A");
}

std::string trimPiece(const icu::UnicodeString& piece) {
  auto strip = [](UChar32 c) {
    return u_isUWhiteSpace(c) || c == u'*' || c == u'\u203A' || c == u'>';
  };
  // Both ends move by whole code points, so a surrogate pair is never halved.
  int32_t from = 0;
  int32_t to = piece.length();
  while (from < to && strip(piece.char32At(from))) from = piece.moveIndex32(from, 1);
  while (to > from && strip(piece.char32At(piece.moveIndex32(to, -1)))) {
    to = piece.moveIndex32(to, -1);
  }
  return Text::toUtf8(piece.tempSubStringBetween(from, to));
}

// A piece trimmed, whole when under 261 characters, else cut every 240 characters.
void addPiece(const icu::UnicodeString& piece, std::vector<std::string>& out) {
  std::string trimmed = trimPiece(piece);
  if (Text::count(trimmed) < kWholeUnder) {
    out.push_back(std::move(trimmed));
    return;
  }
  // In ASCII without CR LF every byte is a character.
  if (Text::isAscii(trimmed) && trimmed.find('\r') == std::string::npos) {
    for (size_t i = 0; i < trimmed.size(); i += kChunk) out.push_back(trimmed.substr(i, kChunk));
    return;
  }
  const icu::UnicodeString text = Text::toUnicode(trimmed);
  const std::vector<int32_t> starts = Text::boundaries(text);
  // The last boundary is the end of the text, hence the "- 1": 500 characters have 501 boundaries
  // and give chunks ending at 240, 480 and 500.
  for (size_t i = 0; i + 1 < starts.size(); i += kChunk) {
    const size_t end = std::min(i + kChunk, starts.size() - 1);
    out.push_back(Text::toUtf8(text.tempSubStringBetween(starts[i], starts[end])));
  }
}

// A line of over 220 characters, cut at bullets, sentence ends and wide gaps.
void splitLong(const icu::UnicodeString& line, std::vector<std::string>& out) {
  int32_t from = 0;
  // Separators are dropped with the match, but sentence punctuation stays with its piece because
  // the pattern only looks behind at it. The tail after the last match is added below, which is
  // the whole line when nothing matched.
  for (const auto& m : Condenser::pieceSplit().all(line)) {
    addPiece(line.tempSubStringBetween(from, m.start()), out);
    from = m.end();
  }
  addPiece(line.tempSubString(from), out);
}

bool isAsciiWhite(char c) { return c == ' ' || c == '\t' || (c >= 0x0A && c <= 0x0D); }

// The raw lines of UTF-8 text, split at the bytes of the line breaks ("\r\n" is one;
// U+0085, U+2028 and U+2029 too).
std::vector<std::string_view> rawLinesOf(std::string_view text) {
  std::vector<std::string_view> out;
  const size_t n = text.size();
  // Reading past the end gives 0, so the look-ahead for multi-byte breaks needs no bounds checks.
  auto at = [&](size_t i) { return i < n ? static_cast<unsigned char>(text[i]) : 0; };
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = at(i);
    size_t width = 0;
    if (c >= 0x0A && c <= 0x0D) {
      width = c == '\r' && at(i + 1) == '\n' ? 2 : 1;
    } else if (c == 0xC2 && at(i + 1) == 0x85) {
      width = 2;
    } else if (c == 0xE2 && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) {
      width = 3;
    }
    if (width == 0) continue;
    out.push_back(text.substr(from, i - from));
    // The loop's own increment covers the last byte of the break. In "a\r\nb" the break at 1 has
    // width 2, so i becomes 2 and the next line starts at 3.
    i += width - 1;
    from = i + 1;
  }
  out.push_back(text.substr(from));
  return out;
}

// One raw line of ASCII, byte by byte: white-space runs made one space and trimmed,
// a line of the truncation mark dropped, a short line trimmed of markers; a long
// line takes the general cut.
void splitAscii(std::string_view raw, std::vector<std::string>& out) {
  std::string line;
  bool gap = false;
  for (char c : raw) {
    if (c == ' ' || c == '\t') {
      gap = true;
      continue;
    }
    // A gap is written only once a later character follows, so leading and trailing blanks vanish:
    // "  a \t b " becomes "a b".
    if (gap && !line.empty()) line += ' ';
    gap = false;
    line += c;
  }
  if (line.find("(truncated ") != std::string::npos) return;
  if (line.size() > kSplitOver) {
    // Its white space made single spaces, an ASCII line is cut only at sentence ends.
    if (line.find_first_of(".!?:") == std::string::npos) {
      addPiece(Text::toUnicode(line), out);
    } else {
      splitLong(Text::toUnicode(line), out);
    }
    return;
  }
  auto strip = [](char c) { return isAsciiWhite(c) || c == '*' || c == '>'; };
  size_t a = 0;
  size_t b = line.size();
  while (a < b && strip(line[a])) ++a;
  while (b > a && strip(line[b - 1])) --b;
  out.push_back(line.substr(a, b - a));
}

// One raw line of any text.
void splitLine(std::string_view raw, std::vector<std::string>& out) {
  static const Regex white(R"(\s+)");
  if (Text::isAscii(raw)) {
    splitAscii(raw, out);
    return;
  }
  const icu::UnicodeString line =
      Text::toUnicode(Text::trimSpaces(Text::toUtf8(white.replaceAll(Text::toUnicode(raw), u" "))));
  if (line.indexOf(u"(truncated ") >= 0) return;
  // A line of few code points has no more characters: skip counting them.
  if (static_cast<size_t>(line.countChar32()) <= kSplitOver ||
      Text::count(Text::toUtf8(line)) <= kSplitOver) {
    addPiece(line, out);
    return;
  }
  splitLong(line, out);
}

// The Unicode scalars of a text in the letter and mark classes.
double letterScalars(std::string_view line) {
  if (Text::isAscii(line)) {
    return static_cast<double>(std::count_if(line.begin(), line.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) != 0;
    }));
  }
  const icu::UnicodeString text = Text::toUnicode(line);
  double letters = 0;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    if (U_GET_GC_MASK(text.char32At(i)) & (U_GC_L_MASK | U_GC_M_MASK)) ++letters;
  }
  return letters;
}

}  // namespace

const Regex& Condenser::pieceSplit() {
  // "Done. Next: Go" gives "Done.", "Next:" and "Go", while "3.5" and "e.g. this" stay whole for
  // want of white space or a capital.
  static const Regex re(R"(\s*[•▪●◦]\s*|(?<=[.!?:])\s+(?=[\p{Lu}"«(])|\s{3,})");
  return re;
}

std::vector<std::string_view> Condenser::breakLines(std::string_view text) {
  return rawLinesOf(text);
}

std::string Condenser::asData(std::string_view text) {
  // "\r\n" comes first in the alternation so that the pair becomes one space, not two.
  static const Regex breaks(R"(\r\n|[\n\x{0B}\f\r\x{85}\x{2028}\x{2029}])");
  if (!mayNeedDefusing(text)) return std::string(text);
  return Text::toUtf8(defused(breaks.replaceAll(Text::toUnicode(text), u" ")));
}

std::string Condenser::defuseTags(std::string_view text) {
  if (text.find('<') == std::string_view::npos) return std::string(text);
  return Text::toUtf8(defused(Text::toUnicode(text)));
}

std::string Condenser::host(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> h(curl_url());
  if (!h) return {};
  const std::string text(url);
  // The flag admits schemes libcurl doesn't itself support. Text with no scheme is refused, as no
  // flag asks libcurl to guess one.
  if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  std::string host = urlPart(h.get(), CURLUPART_HOST, 0);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return {};
  if (hasPath(text)) host += urlPart(h.get(), CURLUPART_PATH, CURLU_URLDECODE);
  // Masking runs before the cut to 70, since a cut through the middle of personal data could leave
  // a piece the masking no longer recognises. The first cut bounds the masking work.
  return Text::prefix(Redact::pii(Text::prefix(host, kUrlCut)), kHostMax);
}

// "Call me at 5!" gives "callmeat5"; a line of punctuation alone gives an empty key.
std::string Condenser::key(std::string_view line, size_t max) {
  std::string out;
  if (Text::isAscii(line)) {
    for (char c : line) {
      if (out.size() == max) break;
      if (std::isalnum(static_cast<unsigned char>(c))) {
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    return out;
  }
  icu::UnicodeString lowered = Text::toUnicode(line);
  // The root locale keeps keys the same under every system language. Lower-casing can change the
  // length, so the boundaries are taken afterwards.
  lowered.toLower(icu::Locale::getRoot());
  const std::vector<int32_t> starts = Text::boundaries(lowered);
  icu::UnicodeString kept;
  size_t count = 0;
  for (size_t i = 0; i + 1 < starts.size() && count < max; ++i) {
    const UChar32 c = lowered.char32At(starts[i]);
    if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && !Text::isNumberChar(c)) continue;
    // The first code point decides, but the whole character is kept, combining marks included.
    kept.append(lowered, starts[i], starts[i + 1] - starts[i]);
    ++count;
  }
  return Text::toUtf8(kept);
}

std::vector<std::string> Condenser::splitLines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view raw : rawLinesOf(text)) splitLine(raw, out);
  return out;
}

size_t Condenser::piecesAtMost(std::string_view line) {
  // Each possible cut adds one piece, whether or not white space and a capital follow, so the
  // result is an upper bound. Wide gaps aren't counted because splitLine() has already made them
  // single spaces. With 500 bytes and no cuts it gives 1 + 0 + 2 = 3, matching chunks of 240, 240
  // and 20.
  size_t cuts = std::count_if(line.begin(), line.end(),
                              [](char c) { return c == '.' || c == '!' || c == '?' || c == ':'; });
  for (std::string_view bullet : {"\u2022", "\u25AA", "\u25CF", "\u25E6"}) {
    for (size_t i = line.find(bullet); i != std::string_view::npos; i = line.find(bullet, i + 1)) {
      ++cuts;
    }
  }
  return 1 + cuts + line.size() / kChunk;
}

double Condenser::letterShare(std::string_view line) {
  return letterShare(line, Text::count(line));
}

double Condenser::letterShare(std::string_view line, size_t chars) {
  // The floor of 1 avoids dividing zero by zero for empty text.
  return letterScalars(line) / std::max(static_cast<double>(chars), 1.0);
}

size_t Condenser::words(std::string_view text) {
  size_t words = 0;
  bool inWord = false;
  for (char c : text) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

double Condenser::score(std::string_view line) { return score(line, Text::count(line)); }

double Condenser::score(std::string_view line, size_t chars) {
  const auto length = static_cast<double>(chars);
  const auto pieces = static_cast<double>(words(line));
  // Length stops counting at 160 characters and words at 14. A line of 80 characters with 64
  // letters and 7 words scores 0.8 + 1 + 1 = 2.8.
  return letterShare(line, chars) + 2 * std::min(length, 160.0) / 160 +
         2 * std::min(pieces, 14.0) / 14;
}

const std::string& Condenser::SafeNames::operator()(const std::string& name) {
  // The full name is the lookup key although only its first 40 characters are masked. References
  // to map values survive rehashing, so a returned one stays valid as later names are added.
  auto [it, fresh] = masked_.try_emplace(name);
  if (fresh) it->second = Redact::pii(Text::prefix(name, 40));
  return it->second;
}

}  // namespace tidewell
