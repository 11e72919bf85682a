// ItemIdentity: when two items are one thing, the words and names they are compared
// by, the ids items are given, and the days and order of their moments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "day/clock.h"
#include "day/item.h"

namespace tidewell::ItemIdentity {

// The 13 short words left out of word sets.
const std::set<std::string>& stop();
// The lower-cased capitalised words of a title after its first word.
std::set<std::string> names(std::string_view title);
// The content words of a text: normalised, without accents, at least 3 characters,
// no stop word, a final "s" dropped from words of 5 characters or more.
std::set<std::string> words(std::string_view text);

// What the sameness of an item reads of it, worked out once: its id, kind, the names
// and words of its title, and each evidence quote with its words.
struct Marks {
  explicit Marks(const Item& item);

  std::string id;
  ItemKind kind;
  std::set<std::string> names;
  std::set<std::string> words;  // of the title
  struct Quote {
    std::set<std::string> words;  // of the quote as written
    std::string norm;             // its comparison form (Text::norm)
    std::set<std::string> normWords;
    size_t characters = 0;  // of the comparison form
  };
  std::vector<Quote> quotes;
};

// Whether two items are one thing: same id, or same names, compatible kinds and
// either overlapping titles or a shared quote, unless a quote tells them apart.
bool same(const Marks& a, const Marks& b);
bool same(const Item& a, const Item& b);

// The items of a list that may be the same thing as another item, so that `same` is
// asked only where it can hold (a list of thousands would otherwise compare every
// pair). Every item the same as the one asked about is among them: by its id or its
// title words (`byTitle`), or by a quote equal to one of the other's or holding one
// (`byQuote`). Positions are those in the list the index was made of.
class Candidates {
 public:
  explicit Candidates(const std::vector<Marks>& list);

  struct Hits {
    std::vector<size_t> byTitle;
    std::vector<size_t> byQuote;
  };
  Hits of(const Marks& item) const;

 private:
  // The words of the title from which any two titles that overlap enough share one.
  std::vector<uint32_t> leadingWords(const Marks& item) const;
  // The digests of a quote, in order: of a short one, its comparison form; of a long
  // one, its prints, of which a quote that holds it holds every one.
  static std::vector<uint64_t> quoteKeys(const Marks::Quote& quote);
  // Of a quote's digests, the one fewest quotes of the list have.
  std::optional<uint64_t> anchor(const std::vector<uint64_t>& keys) const;

  std::vector<std::pair<std::string, size_t>> ids_;
  std::vector<std::pair<std::string, uint32_t>> wordRanks_;  // by word
  std::vector<std::pair<uint32_t, size_t>> words_;           // by rank
  std::vector<std::pair<uint64_t, size_t>> quotes_;          // by digest
  std::vector<std::pair<uint64_t, size_t>> anchors_;         // by the rarest digest
};
// The "yyyy-MM-dd" day on which the moment "HH:mm" falls: the day before the
// window's end when the moment sorts after the end's clock time.
std::string spanDay(std::string_view hm, Date windowEnd);
// The moments in time order; a text that is not a moment sorts first.
std::vector<std::string> byMoment(std::vector<std::string> moments, Date windowEnd);

// The id-safe form of a title: ASCII letters and digits, "-" between runs, at most 32.
std::string slug(std::string_view text);
// The last six hexadecimal digits of the text's 64-bit FNV-1a hash.
std::string hash6(std::string_view text);

}  // namespace tidewell::ItemIdentity
