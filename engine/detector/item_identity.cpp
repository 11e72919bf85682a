#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "common/text.h"
#include "detector/item_identity.h"

namespace tidewell::ItemIdentity {
namespace {

using Words = std::set<std::string>;

constexpr size_t kMinWord = 3;
constexpr size_t kPluralTrim = 5;
constexpr size_t kOverlapShared = 2;
constexpr double kOverlapShare = 0.6;
// Below any step of the share a title of a few hundred words can make, above the
// rounding of its product.
constexpr double kShareSlack = 1e-6;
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

bool quotesMatch(const Marks::Quote& x, const Marks::Quote& y) {
  if (x.norm.empty() || y.norm.empty()) return false;
  if (x.norm == y.norm) return true;
  if (x.characters < kLongQuote || y.characters < kLongQuote) return false;
  return x.norm.find(y.norm) != std::string::npos || y.norm.find(x.norm) != std::string::npos;
}

// Runs of bytes a long quote is printed by: a text of kLongQuote characters (so of as
// many bytes at least) that two quotes share holds a window of kPrintWindow runs, and
// both keep the least print of that window.
constexpr size_t kPrintRun = 16;
constexpr size_t kPrintWindow = kLongQuote - kPrintRun + 1;

// The second members of the sorted `pairs` whose first is `key`.
template <class Key, class Value>
void appendMatches(const std::vector<std::pair<Key, Value>>& pairs, const Key& key,
                   std::vector<Value>& out) {
  auto it = std::lower_bound(pairs.begin(), pairs.end(), key,
                             [](const auto& pair, const Key& k) { return pair.first < k; });
  for (; it != pairs.end() && it->first == key; ++it) out.push_back(it->second);
}

void sortUnique(std::vector<size_t>& positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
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

Marks::Marks(const Item& item)
    : id(item.id),
      kind(item.kind),
      names(ItemIdentity::names(item.title)),
      words(ItemIdentity::words(item.title)) {
  for (const Evidence& e : item.evidence) {
    Quote quote{ItemIdentity::words(e.quote), Text::norm(e.quote), {}, 0};
    quote.normWords = ItemIdentity::words(quote.norm);
    quote.characters = Text::count(quote.norm);
    quotes.push_back(std::move(quote));
  }
}

bool same(const Marks& a, const Marks& b) {
  if (a.id == b.id) return true;
  if (a.names != b.names) return false;
  if (a.kind != b.kind && a.kind != ItemKind::other && b.kind != ItemKind::other) return false;

  const Words onlyA = minus(a.words, b.words), onlyB = minus(b.words, a.words);
  const size_t shared = a.words.size() - onlyA.size();
  const size_t all = a.words.size() + onlyB.size();

  if (!onlyA.empty() && !onlyB.empty()) {
    for (const Marks* item : {&a, &b}) {
      for (const Marks::Quote& q : item->quotes) {
        if (holdsBoth(q.words, onlyA, onlyB)) return false;
      }
    }
  }
  if (shared >= kOverlapShared &&
      static_cast<double>(shared) / static_cast<double>(std::max<size_t>(all, 1)) >=
          kOverlapShare &&
      !lookAlike(onlyA, onlyB)) {
    return true;
  }
  for (const Marks::Quote& x : a.quotes) {
    for (const Marks::Quote& y : b.quotes) {
      if (!quotesMatch(x, y)) continue;
      if (holdsBoth(unite(x.normWords, y.normWords), onlyA, onlyB)) continue;
      return true;
    }
  }
  return false;
}

bool same(const Item& a, const Item& b) { return a.id == b.id || same(Marks(a), Marks(b)); }

Candidates::Candidates(const std::vector<Marks>& list) {
  // Words ranked rarest first, so that the leading words of a title are seldom shared.
  std::map<std::string, size_t> counts;
  for (const Marks& m : list)
    for (const std::string& w : m.words) ++counts[w];
  std::vector<std::pair<size_t, std::string>> byCount;
  for (const auto& [word, count] : counts) byCount.emplace_back(count, word);
  std::sort(byCount.begin(), byCount.end());
  for (size_t rank = 0; rank < byCount.size(); ++rank)
    wordRanks_.emplace_back(byCount[rank].second, static_cast<uint32_t>(rank + 1));
  std::sort(wordRanks_.begin(), wordRanks_.end());
  for (size_t i = 0; i < list.size(); ++i) {
    ids_.emplace_back(list[i].id, i);
    for (uint32_t rank : leadingWords(list[i])) words_.emplace_back(rank, i);
    for (const Marks::Quote& q : list[i].quotes)
      for (uint64_t key : quoteKeys(q)) quotes_.emplace_back(key, i);
  }
  std::sort(ids_.begin(), ids_.end());
  std::sort(words_.begin(), words_.end());
  std::sort(quotes_.begin(), quotes_.end());
  for (size_t i = 0; i < list.size(); ++i)
    for (const Marks::Quote& q : list[i].quotes)
      if (std::optional<uint64_t> key = anchor(quoteKeys(q))) anchors_.emplace_back(*key, i);
  std::sort(anchors_.begin(), anchors_.end());
}

std::optional<uint64_t> Candidates::anchor(const std::vector<uint64_t>& keys) const {
  std::optional<uint64_t> rarest;
  size_t fewest = 0;
  for (uint64_t key : keys) {
    const auto [from, to] =
        std::equal_range(quotes_.begin(), quotes_.end(), std::pair<uint64_t, size_t>{key, 0},
                         [](const auto& x, const auto& y) { return x.first < y.first; });
    const auto count = static_cast<size_t>(to - from);
    if (!rarest || count < fewest) {
      rarest = key;
      fewest = count;
    }
  }
  return rarest;
}

std::vector<uint32_t> Candidates::leadingWords(const Marks& item) const {
  // Titles that overlap enough share at least kOverlapShared words and kOverlapShare of
  // the words of either, so the rarest words of each, all but one less than that, meet.
  // A word the index has not seen counts as the rarest (rank 0).
  std::vector<uint32_t> ranks;
  for (const std::string& w : item.words) {
    std::vector<uint32_t> rank;
    appendMatches(wordRanks_, w, rank);
    ranks.push_back(rank.empty() ? 0 : rank.front());
  }
  std::sort(ranks.begin(), ranks.end());
  const auto share = static_cast<size_t>(
      std::ceil(kOverlapShare * static_cast<double>(ranks.size()) - kShareSlack));
  const size_t least = std::max(kOverlapShared, share);
  ranks.resize(ranks.size() >= least ? ranks.size() - least + 1 : 0);
  return ranks;
}

std::vector<uint64_t> Candidates::quoteKeys(const Marks::Quote& quote) {
  if (quote.norm.empty()) return {};
  if (quote.characters < kLongQuote) return {Text::fnv1a(quote.norm)};
  const std::string_view text = quote.norm;
  std::vector<uint64_t> runs;
  for (size_t at = 0; at + kPrintRun <= text.size(); ++at)
    runs.push_back(Text::fnv1a(text.substr(at, kPrintRun)));
  std::vector<uint64_t> keys;
  for (size_t at = 0; at + kPrintWindow <= runs.size(); ++at) {
    const auto window = runs.begin() + static_cast<std::ptrdiff_t>(at);
    keys.push_back(*std::min_element(window, window + kPrintWindow));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

Candidates::Hits Candidates::of(const Marks& item) const {
  Hits hits;
  appendMatches(ids_, item.id, hits.byTitle);
  for (uint32_t rank : leadingWords(item))
    if (rank != 0) appendMatches(words_, rank, hits.byTitle);
  // A quote that holds another holds every print of it, so the other's rarest print
  // finds it, and it finds the other by that print among its own.
  for (const Marks::Quote& q : item.quotes) {
    const std::vector<uint64_t> keys = quoteKeys(q);
    if (std::optional<uint64_t> key = anchor(keys)) appendMatches(quotes_, *key, hits.byQuote);
    for (uint64_t key : keys) appendMatches(anchors_, key, hits.byQuote);
  }
  sortUnique(hits.byTitle);
  sortUnique(hits.byQuote);
  return hits;
}

}  // namespace tidewell::ItemIdentity
