#include <unicode/uchar.h>

#include <algorithm>

#include "common/text.h"
#include "detector/item_identity.h"

namespace tidewell::ItemIdentity {
namespace {

using Words = std::set<std::string>;

constexpr size_t kMinWord = 3;
constexpr size_t kPluralTrim = 5;
constexpr size_t kOverlapShared = 2;
constexpr double kOverlapShare = 0.6;
constexpr size_t kLookAlike = 3;
constexpr size_t kLongQuote = 20;

bool isWordChar(UChar32 c) {
  return u_isalpha(c) || u_isdigit(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// The pieces of a text between characters that are neither letters nor digits.
std::vector<icu::UnicodeString> pieces(std::string_view text) {
  icu::UnicodeString u = Text::toUnicode(text);
  std::vector<icu::UnicodeString> out;
  icu::UnicodeString piece;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    UChar32 c = u.char32At(i);
    if (isWordChar(c)) {
      piece.append(c);
    } else if (!piece.isEmpty()) {
      out.push_back(piece);
      piece.remove();
    }
  }
  if (!piece.isEmpty()) out.push_back(piece);
  return out;
}

bool holdsBoth(const Words& words, const Words& onlyA, const Words& onlyB) {
  auto in = [&](const Words& set) {
    return std::any_of(set.begin(), set.end(),
                       [&](const std::string& w) { return words.count(w); });
  };
  return in(onlyA) && in(onlyB);
}

Words unite(Words a, const Words& b) {
  a.insert(b.begin(), b.end());
  return a;
}

Words minus(const Words& a, const Words& b) {
  Words out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

// A word only in one title and a word only in the other that begin alike (login, logout).
bool lookAlike(const Words& onlyA, const Words& onlyB) {
  for (const std::string& x : onlyA) {
    for (const std::string& y : onlyB) {
      if (Text::prefix(x, kLookAlike) == Text::prefix(y, kLookAlike)) return true;
    }
  }
  return false;
}

std::vector<std::string> normalisedQuotes(const Item& item) {
  std::vector<std::string> out;
  for (const Evidence& e : item.evidence) out.push_back(Text::norm(e.quote));
  return out;
}

bool quotesMatch(const std::string& x, const std::string& y) {
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  if (Text::count(x) < kLongQuote || Text::count(y) < kLongQuote) return false;
  return x.find(y) != std::string::npos || y.find(x) != std::string::npos;
}

}  // namespace

const std::set<std::string>& stop() {
  static const std::set<std::string> words = {"the",  "and",  "for",  "with",  "your",
                                              "you",  "from", "into", "about", "that",
                                              "this", "then", "back"};
  return words;
}

std::set<std::string> names(std::string_view title) {
  std::vector<icu::UnicodeString> all = pieces(title);
  std::set<std::string> out;
  for (size_t i = 1; i < all.size(); ++i) {
    if (u_isUUppercase(all[i].char32At(0))) out.insert(Text::lower(Text::toUtf8(all[i])));
  }
  return out;
}

std::set<std::string> words(std::string_view text) {
  std::set<std::string> out;
  for (const icu::UnicodeString& piece : pieces(Text::stripMarks(Text::norm(text)))) {
    std::string word = Text::toUtf8(piece);
    const size_t length = Text::count(word);
    if (length < kMinWord || stop().count(word)) continue;
    if (length >= kPluralTrim && word.ends_with('s')) word.pop_back();
    out.insert(word);
  }
  return out;
}

bool same(const Item& a, const Item& b) {
  if (a.id == b.id) return true;
  if (names(a.title) != names(b.title)) return false;
  if (a.kind != b.kind && a.kind != ItemKind::other && b.kind != ItemKind::other) return false;

  const Words wa = words(a.title), wb = words(b.title);
  const Words onlyA = minus(wa, wb), onlyB = minus(wb, wa);
  const size_t shared = wa.size() - onlyA.size();
  const size_t all = wa.size() + onlyB.size();

  if (!onlyA.empty() && !onlyB.empty()) {
    for (const Item* item : {&a, &b}) {
      for (const Evidence& e : item->evidence) {
        if (holdsBoth(words(e.quote), onlyA, onlyB)) return false;
      }
    }
  }
  if (shared >= kOverlapShared &&
      static_cast<double>(shared) / static_cast<double>(std::max<size_t>(all, 1)) >=
          kOverlapShare &&
      !lookAlike(onlyA, onlyB)) {
    return true;
  }
  const std::vector<std::string> qa = normalisedQuotes(a), qb = normalisedQuotes(b);
  for (const std::string& x : qa) {
    for (const std::string& y : qb) {
      if (!quotesMatch(x, y)) continue;
      if (holdsBoth(unite(words(x), words(y)), onlyA, onlyB)) continue;
      return true;
    }
  }
  return false;
}

}  // namespace tidewell::ItemIdentity
