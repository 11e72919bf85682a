/*
 * Finds where a word occurs in a text with a few typing errors, and returns the place as UTF-8
 * offsets. scalars() folds both strings one scalar at a time and notes where each scalar began.
 * find() then makes one pass for the cheapest end of a match, and calls lev() on a few nearby
 * starts to settle where it begins. The cache of folded scalars is shared by all threads under one
 * mutex.
 */
#include "search/fuzzy.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <string>
#include <unordered_map>

#include "common/text.h"

namespace tidewell::Fuzzy {

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::unordered_map<uint32_t, uint32_t>& cache() {
  static std::unordered_map<uint32_t, uint32_t> folded;
  return folded;
}

uint32_t foldScalar(uint32_t c) {
  // ASCII is folded without touching the lock or the cache.
  if (c < 128) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  {
    std::lock_guard hold(lock());
    if (auto it = cache().find(c); it != cache().end()) return it->second;
  }
  // Folding runs with the lock released. Two threads may fold the same scalar at once; emplace()
  // then keeps the first entry.
  const icu::UnicodeString folded =
      Text::toUnicode(Text::lower(Text::fold(Text::toUtf8(icu::UnicodeString(UChar32(c))))));
  // Exactly one scalar comes out for each one in, which keeps `folded` and `offsets` in step. A
  // scalar that folds to nothing stays itself, and a longer fold keeps only its first scalar.
  const uint32_t out = folded.isEmpty() ? c : static_cast<uint32_t>(folded.char32At(0));
  std::lock_guard hold(lock());
  cache().emplace(c, out);
  return out;
}

}  // namespace

Scalars scalars(std::string_view text) {
  Scalars out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    // Saved first because the macro below moves `i` past the scalar. Malformed bytes become U+FFFD
    // and still advance it.
    const auto start = static_cast<size_t>(i);
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    out.folded.push_back(foldScalar(static_cast<uint32_t>(c)));
    out.offsets.push_back(start);
  }
  return out;
}

size_t lev(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<size_t> previous(b.size() + 1);
  std::vector<size_t> current(b.size() + 1);
  std::iota(previous.begin(), previous.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({current[j - 1] + 1, previous[j] + 1, substitution});
    }
    std::swap(previous, current);
  }
  // The last swap left the finished row in `previous`.
  return previous[b.size()];
}

std::optional<std::pair<size_t, size_t>> find(std::string_view needle, std::string_view text,
                                              size_t maxEdits) {
  const std::vector<uint32_t> p = scalars(needle).folded;
  const size_t m = p.size();
  if (m == 0 || text.empty()) return std::nullopt;
  const Scalars h = scalars(text);

  // Cheapest occurrence ending at each text scalar; an occurrence may start anywhere.
  std::vector<size_t> column(m + 1);
  std::vector<size_t> next(m + 1);
  std::iota(column.begin(), column.end(), size_t{0});
  size_t best = m + 1;
  size_t end = 0;
  for (size_t j = 0; j < h.folded.size(); ++j) {
    // Zero cost for an empty needle at every position is what lets a match start anywhere.
    next[0] = 0;
    for (size_t i = 1; i <= m; ++i) {
      const size_t substitution = column[i - 1] + (p[i - 1] == h.folded[j] ? 0 : 1);
      next[i] = std::min({next[i - 1] + 1, column[i] + 1, substitution});
    }
    std::swap(column, next);
    // Strictly less, so the earliest of equally cheap ends wins.
    if (column[m] < best) {
      best = column[m];
      end = j;
      if (best == 0) break;
    }
  }
  if (best > maxEdits) return std::nullopt;

  // The start: the first of the nearby starts with the smallest distance.
  const auto g = static_cast<long>(end) - static_cast<long>(m) + 1;
  const auto lo = static_cast<size_t>(std::max(g - static_cast<long>(maxEdits), 0L));
  // Never negative here: a match within `maxEdits` can't be shorter than the needle by more than
  // that.
  const auto hi =
      static_cast<size_t>(std::min(g + static_cast<long>(maxEdits), static_cast<long>(end)));
  size_t start = lo;
  size_t smallest = SIZE_MAX;
  for (size_t s = lo; s <= hi; ++s) {
    const std::vector<uint32_t> piece(h.folded.begin() + s, h.folded.begin() + end + 1);
    if (size_t d = lev(p, piece); d < smallest) {
      smallest = d;
      start = s;
    }
  }
  // The end is exclusive: the offset of the next scalar, or the text's size after the last one.
  const size_t last = end + 1 < h.offsets.size() ? h.offsets[end + 1] : text.size();
  return std::make_pair(h.offsets[start], last);
}

}  // namespace tidewell::Fuzzy
