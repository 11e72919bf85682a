// DayMerge: a pass's fresh items merged with the earlier items of the day file,
// near-duplicates folded, and the masking every saved item gets.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "day/clock.h"
#include "day/item.h"
#include "day/today_file.h"

namespace tidewell::DayMerge {

// Open items one merge keeps, most recently seen first.
constexpr size_t maxOpenItems = 20;
// The version of the checking rules fresh and confirmed items are stamped with.
constexpr int64_t rulesVersion = 1;

// The earlier items of the day file `previous` that a pass takes up (CarriedItems::carried
// at `now`), without the open ones past the `maxOpenItems` that the merge keeps first
// (most recently seen, ties in file order): `leftOut` counts those. In file order.
struct Carried {
  std::vector<Item> items;
  size_t leftOut = 0;
};
Carried carried(const TodayFile* previous, Date now);

// The day file to save: `fresh` merged with the earlier day file (nothing when
// there is none), as read under the store's lock by the caller that saves the
// result. `finished` items are shipped, open `retired` ones dropped, `verified`
// ones stamped with the current rules. Of the earlier open items, only those found
// again by their id and the most recently seen of the others, up to `maxOpenItems`
// in all, are paired and folded with the fresh ones; the others keep their place
// and stay as long as the bound keeps them. `leftOut` counts the open items the
// bound left out of the day.
struct Merged {
  TodayFile file;
  size_t leftOut = 0;
};
Merged merge(TodayFile fresh, const std::optional<TodayFile>& previous,
             const std::set<std::string>& finished, const std::set<std::string>& retired,
             const std::set<std::string>& verified, Date now);
// Near-duplicate open items folded into the first of them.
std::vector<Item> collapse(const std::vector<Item>& items);
// The same folding, with where each kept item came from: the positions in `items` of
// itself and of the items it took in, in order; and how many pairs of items were
// compared to find them.
struct Folded {
  std::vector<Item> items;
  std::vector<std::vector<size_t>> from;
  size_t compared = 0;
};
Folded fold(const std::vector<Item>& items);
// The item's texts masked of personal data: title, say, where, step and prompt.
void mask(Item& item);

}  // namespace tidewell::DayMerge
