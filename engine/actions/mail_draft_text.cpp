/*
 * Finds the e-mail section of a drafted Markdown text and turns its subject and body into a
 * percent-encoded compose link. extract() yields the draft, or nothing when the section or its
 * subject is missing, and url() encodes that draft behind the chosen link head. Lengths are
 * measured on the encoded text, because one character can grow to several. When the whole body is
 * too long, url() searches for the longest beginning that fits together with the cut note.
 */
#include "actions/mail_draft_text.h"

#include <unicode/uchar.h>

#include <vector>

#include "common/text.h"

namespace tidewell::MailDraftText {

const std::string_view cutNote =
    "\n\n[Text cut: it was too long for a draft link. The full text is in Tidewell, use Copy.]";

namespace {

constexpr std::string_view kMailHead = "mailto:?subject=";
constexpr std::string_view kGmailHead = "https://mail.google.com/mail/?view=cm&fs=1&su=";
constexpr size_t kSubjectChars = 300;
constexpr size_t kSubjectEncoded = 400;

// Splits at line feeds and drops the carriage return of a CR LF pair; a lone one stays in its
// line. The last piece is added even when empty, so the result holds at least one line.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current += text[i];
    }
  }
  out.push_back(std::move(current));
  return out;
}

// The prefix must be given in lower case, since only `text` is folded, and only its ASCII letters.
bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

// Letters, marks and numbers of every script stay readable in the link: "é" is kept, while a space
// becomes %20. The percent sign is not kept, so a literal one in the text is encoded too.
bool keeps(UChar32 c) {
  if (c == '-' || c == '.' || c == '_' || c == '~') return true;
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string enc(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto u = Text::toUnicode(text);
  std::string out;
  // Steps by code point, not by UTF-16 unit, so a surrogate pair is never split. Each UTF-8 byte
  // of a character that is not kept gets its own escape: "€" becomes %E2%82%AC.
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    int32_t next = u.moveIndex32(i, 1);
    auto bytes = Text::toUtf8(u.tempSubStringBetween(i, next));
    if (keeps(c)) {
      out += bytes;
    } else {
      for (unsigned char b : bytes) {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
    }
    i = next;
  }
  return out;
}

std::string subjectForLink(const std::string& subject) {
  auto chars = Text::characters(Text::prefix(subject, kSubjectChars));
  std::string kept;
  for (const auto& c : chars) kept += c;
  // Whole characters go from the end until the encoded form fits. 300 question marks encode to 900
  // characters and are cut to 133, which take 399.
  while (!chars.empty() && Text::count(enc(kept)) > kSubjectEncoded) {
    kept.resize(kept.size() - chars.back().size());
    chars.pop_back();
  }
  return kept;
}

// A link is usable when it has a scheme and holds no blank or control character.
bool validLink(std::string_view url) {
  if (url.find(':') == std::string_view::npos) return false;
  // Bytes above 0x7f pass, because enc() leaves letters outside ASCII as they are.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

std::optional<Draft> extract(std::string_view markdown) {
  auto all = lines(markdown);
  size_t i = 0;
  while (i < all.size() && Text::lower(Text::trimSpaces(all[i])) != "## email") ++i;
  if (i == all.size()) return std::nullopt;
  ++i;
  while (i < all.size() && Text::trimSpaces(all[i]).empty()) ++i;
  if (i == all.size()) return std::nullopt;
  auto first = Text::trimSpaces(all[i]);
  if (!startsWithNoCase(first, "subject:")) return std::nullopt;
  auto subject = Text::trimSpaces(std::string_view(first).substr(8));
  if (subject.empty()) return std::nullopt;
  std::string body;
  // Only "## " at the very start of a line ends the body; a "### " heading stays part of it.
  for (size_t k = i + 1; k < all.size() && !all[k].starts_with("## "); ++k) {
    if (k > i + 1) body += '\n';
    body += all[k];
  }
  return Draft{subject, Text::trim(body)};
}

std::optional<Link> url(const Draft& draft, bool gmail, std::optional<size_t> maxLength) {
  size_t cap = maxLength.value_or(gmail ? 2000 : 7000);
  auto base =
      std::string(gmail ? kGmailHead : kMailHead) + enc(subjectForLink(draft.subject)) + "&body=";
  auto full = base + enc(draft.body);
  if (Text::count(full) <= cap) {
    if (!validLink(full)) return std::nullopt;
    return Link{full, false};
  }
  auto chars = Text::characters(draft.body);
  auto note = enc(cutNote);
  auto prefixOf = [&](size_t k) {
    std::string out;
    for (size_t n = 0; n < k; ++n) out += chars[n];
    return out;
  };
  // Measured before the trim below, which can only shorten the text.
  auto fits = [&](size_t k) { return Text::count(base + enc(prefixOf(k)) + note) <= cap; };
  size_t lo = 0, hi = chars.size();
  while (lo < hi) {
    // Rounding up keeps the search moving: with lo 3 and hi 4 it tries 4, whereas rounding down
    // would try 3 again and never end.
    size_t mid = (lo + hi + 1) / 2;
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  auto link = base + enc(Text::trim(prefixOf(lo)) + std::string(cutNote));
  if (!validLink(link)) return std::nullopt;
  return Link{link, true};
}

}  // namespace tidewell::MailDraftText
