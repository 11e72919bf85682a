// Fuzzy: approximate occurrence of a word in a text, on case- and diacritic-folded
// Unicode scalars. Folded scalars outside ASCII are cached for the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewell::Fuzzy {

struct Scalars {
  std::vector<uint32_t> folded;  // one folded scalar per scalar of the text
  std::vector<size_t> offsets;   // the UTF-8 offset in the text of each scalar
};

// The folded scalars of a text and where each begins.
Scalars scalars(std::string_view text);
// Levenshtein distance with unit costs.
size_t lev(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// The UTF-8 range [first, second) of the text where `needle` occurs with at most
// `maxEdits` edits (the cheapest, earliest-ending occurrence); nothing otherwise.
std::optional<std::pair<size_t, size_t>> find(std::string_view needle, std::string_view text,
                                              size_t maxEdits);

}  // namespace tidewell::Fuzzy
