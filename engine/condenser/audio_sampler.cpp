// The audio sampler: fits transcript rows into a character budget, keeping the
// opening and the closing of a conversation and evenly spread blocks of four rows
// from its middle.
#include <algorithm>
#include <numeric>

#include "common/text.h"
#include "condenser/condenser_text.h"

namespace tidewell {
namespace {

// A row counts at most this many characters, plus a fixed overhead per line.
constexpr int64_t kRowCut = 300;
constexpr int64_t kRowOverhead = 16;
constexpr size_t kBlockRows = 4;
// Rows of this many words or fewer carry almost nothing.
constexpr int64_t kThinWords = 2;

using Block = std::vector<size_t>;  // positions in the rows being sampled

struct Measured {
  std::vector<int64_t> cost;
  std::vector<int64_t> words;
};

Measured measure(const std::vector<RawRow>& rows) {
  Measured m;
  m.cost.reserve(rows.size());
  m.words.reserve(rows.size());
  for (const RawRow& row : rows) {
    const auto chars = static_cast<int64_t>(Text::count(row.text));
    m.cost.push_back(std::min(chars, kRowCut) + kRowOverhead);
    m.words.push_back(Condenser::audioWords(row.text));
  }
  return m;
}

int64_t total(const Block& block, const std::vector<int64_t>& cost) {
  return std::accumulate(block.begin(), block.end(), int64_t{0},
                         [&](int64_t sum, size_t i) { return sum + cost[i]; });
}

std::vector<RawRow> rowsAt(const std::vector<RawRow>& rows, const Block& positions) {
  std::vector<RawRow> out;
  out.reserve(positions.size());
  for (size_t i : positions) out.push_back(rows[i]);
  return out;
}

// Trims the anchor blocks towards the outside until they fit the budget or cannot
// lose another row.
void trimAnchors(Block& first, Block* last, const std::vector<int64_t>& cost, int64_t budget) {
  if (!last) {
    while (total(first, cost) > budget && first.size() >= 3) {
      first.erase(first.begin() + static_cast<std::ptrdiff_t>(first.size() / 2));
    }
    return;
  }
  while (total(first, cost) + total(*last, cost) > budget &&
         (first.size() >= 2 || last->size() >= 2)) {
    if (first.size() >= last->size()) {
      first.pop_back();
    } else {
      last->erase(last->begin());
    }
  }
}

}  // namespace

int64_t Condenser::audioWords(std::string_view text) {
  const auto pieces = static_cast<int64_t>(words(text));
  return std::max(pieces, static_cast<int64_t>(Text::count(text)) / 6);
}

std::vector<RawRow> Condenser::sampleAudio(const std::vector<RawRow>& rows, int64_t budget) {
  const Measured m = measure(rows);
  Block all(rows.size());
  std::iota(all.begin(), all.end(), size_t{0});
  if (total(all, m.cost) <= budget) return rows;

  Block candidates;
  for (size_t i : all) {
    if (m.words[i] > kThinWords) candidates.push_back(i);
  }
  if (candidates.empty()) candidates = all;
  const int64_t candidateCost = total(candidates, m.cost);
  if (candidateCost <= budget) return rowsAt(rows, candidates);

  std::vector<Block> blocks;
  for (size_t i = 0; i < candidates.size(); i += kBlockRows) {
    const auto end = std::min(i + kBlockRows, candidates.size());
    blocks.emplace_back(candidates.begin() + static_cast<std::ptrdiff_t>(i),
                        candidates.begin() + static_cast<std::ptrdiff_t>(end));
  }
  trimAnchors(blocks.front(), blocks.size() > 1 ? &blocks.back() : nullptr, m.cost, budget);
  if (blocks.size() == 1) return rowsAt(rows, blocks.front());

  Block kept = blocks.front();
  int64_t used = total(blocks.front(), m.cost) + total(blocks.back(), m.cost);
  const double ratio = static_cast<double>(budget) / static_cast<double>(candidateCost);
  double acc = 0.5;
  for (size_t k = 1; k + 1 < blocks.size(); ++k) {
    acc += ratio;
    if (acc < 1.0) continue;
    const int64_t cost = total(blocks[k], m.cost);
    if (used + cost > budget) continue;
    kept.insert(kept.end(), blocks[k].begin(), blocks[k].end());
    used += cost;
    acc -= 1.0;
  }
  kept.insert(kept.end(), blocks.back().begin(), blocks.back().end());
  return rowsAt(rows, kept);
}

}  // namespace tidewell
