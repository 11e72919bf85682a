// Merging a pass's fresh items with the earlier items of the day file, and the
// folding of near-duplicates.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "common/redact.h"
#include "detector/carried.h"
#include "detector/due_date.h"
#include "detector/item_identity.h"
#include "detector/merge.h"

namespace tidewell {
namespace {

bool isOpen(const Item& item) { return item.status == "unfinished"; }
bool foldable(const Item& item) { return isOpen(item) && !ItemKinds::isUseCase(item.kind); }

std::string firstOf(const std::vector<std::string>& span) { return span.empty() ? "" : span[0]; }
std::string lastOf(const std::vector<std::string>& span) { return span.empty() ? "" : span.back(); }

// What a newer sighting of the same thing says and shows.
void takeSighting(Item& to, const Item& from) {
  to.say = from.say;
  to.step = from.step;
  to.prompt = from.prompt;
  to.evidence = from.evidence;
  to.app = from.app;
  to.where = from.where;
}

// y takes in what x, the same thing seen again, adds.
void absorb(Item& y, const Item& x) {
  if (y.last_seen.value_or("") < x.last_seen.value_or("")) {
    takeSighting(y, x);
    y.last_seen = x.last_seen;
    y.span = x.span;
    y.day = x.day;
  }
  if (y.kind == ItemKind::other) y.kind = x.kind;
  // The older rules win; unknown rules count as the oldest.
  if (!y.rules || x.rules.value_or(0) < *y.rules) y.rules = x.rules;
  if (!y.due) y.due = x.due;
  if (!y.group) y.group = x.group;
  if (x.first_seen.value_or("~") < y.first_seen.value_or("~")) y.first_seen = x.first_seen;
}

Date windowEnd(const TodayFile& file, Date now) {
  if (file.source.window.empty()) return now;
  return Clock::parse(file.source.window.back()).value_or(now);
}

// Earlier item k seen again as fresh item f.
void refresh(Item& t, const Item& k, const Item& f, Date end) {
  takeSighting(t, f);
  t.kind = f.kind;
  if (f.cwd) t.cwd = f.cwd;
  if (f.day) t.day = f.day;
  bool sameDay = !k.day || (f.day && *k.day == *f.day);
  std::string first = sameDay ? ItemIdentity::byMoment({firstOf(k.span), firstOf(f.span)}, end)[0]
                              : firstOf(f.span);
  t.span = {first, lastOf(f.span)};
  t.due = DueDate::due(f, k.due);
}

// The ids of the open items beyond the most recently seen `keep`.
std::unordered_set<std::string> overflow(const std::vector<Item>& items, size_t keep) {
  std::vector<const Item*> open;
  for (const Item& item : items) {
    if (isOpen(item)) open.push_back(&item);
  }
  std::stable_sort(open.begin(), open.end(), [](const Item* a, const Item* b) {
    return a->last_seen.value_or("") > b->last_seen.value_or("");
  });
  std::unordered_set<std::string> out;
  for (size_t i = keep; i < open.size(); ++i) out.insert(open[i]->id);
  return out;
}

// Of the kept items that may be the same as marked item `x`, the first that is.
std::optional<size_t> firstSame(const ItemIdentity::Candidates& candidates,
                                const std::vector<ItemIdentity::Marks>& marks, size_t x,
                                const std::vector<std::optional<size_t>>& placed,
                                const std::vector<size_t>& shows, size_t& compared) {
  const ItemIdentity::Candidates::Hits hits = candidates.of(marks[x]);
  std::vector<size_t> earlier;
  for (size_t m : hits.byTitle)
    if (m < x && placed[m]) earlier.push_back(m);
  for (size_t m : hits.byQuote)
    if (m < x && placed[shows[m]]) earlier.push_back(shows[m]);
  std::sort(earlier.begin(), earlier.end());
  earlier.erase(std::unique(earlier.begin(), earlier.end()), earlier.end());
  for (size_t y : earlier) {
    ++compared;
    if (ItemIdentity::same(marks[y], marks[x])) return y;
  }
  return std::nullopt;
}

// The fresh item each earlier item pairs with, each fresh one at most once: by id
// first, then by sameness.
std::vector<std::optional<size_t>> pairs(const std::vector<Item>& earlier,
                                         const std::vector<Item>& fresh) {
  std::vector<std::optional<size_t>> pair(earlier.size());
  std::vector<bool> taken(fresh.size(), false);
  auto take = [&](size_t k, const auto& match) {
    for (size_t f = 0; f < fresh.size() && !pair[k]; ++f) {
      if (!taken[f] && match(f)) {
        pair[k] = f;
        taken[f] = true;
      }
    }
  };
  for (size_t k = 0; k < earlier.size(); ++k)
    take(k, [&](size_t f) { return earlier[k].id == fresh[f].id; });
  if (fresh.empty()) return pair;
  const std::vector<ItemIdentity::Marks> marks(fresh.begin(), fresh.end());
  for (size_t k = 0; k < earlier.size(); ++k) {
    if (pair[k]) continue;
    const ItemIdentity::Marks item(earlier[k]);
    take(k, [&](size_t f) { return ItemIdentity::same(item, marks[f]); });
  }
  return pair;
}

// The due date of an item folded from the items of `list` at `from` (the one kept
// first): the first of theirs, each its own or, when `hinted`, its hint's.
std::optional<std::string> dueOf(const std::vector<size_t>& from, const std::vector<Item>& list,
                                 const std::vector<bool>& hinted) {
  for (size_t i : from) {
    if (list[i].due) return list[i].due;
    if (!hinted[i]) continue;
    if (std::optional<DueDate::Hint> hint = DueDate::hint(list[i]))
      return DueDate::dayFormatter().string(hint->date);
  }
  return std::nullopt;
}

}  // namespace

void DayMerge::mask(Item& item) {
  item.title = Redact::pii(item.title);
  item.say = Redact::pii(item.say);
  item.where = Redact::pii(item.where);
  item.step = Redact::pii(item.step);
  item.prompt = Redact::pii(item.prompt);
}

DayMerge::Folded DayMerge::fold(const std::vector<Item>& items) {
  // Each foldable item is compared only with the earlier ones it may be the same as: by
  // its id or title with those still in the result, by its quotes with the one in the
  // result that now shows them (itself, or the one that took its sighting).
  std::vector<ItemIdentity::Marks> marks;
  std::vector<size_t> at;  // the position in `items` of each item marked
  for (size_t i = 0; i < items.size(); ++i) {
    if (!foldable(items[i])) continue;
    marks.emplace_back(items[i]);
    at.push_back(i);
  }
  const ItemIdentity::Candidates candidates(marks);
  std::vector<std::optional<size_t>> placed(marks.size());  // in the result, of kept ones
  std::vector<size_t> shows(marks.size());  // the kept item that shows each one's quotes
  for (size_t m = 0; m < marks.size(); ++m) shows[m] = m;
  Folded folded;
  for (size_t i = 0, x = 0; i < items.size(); ++i) {
    const bool marked = x < at.size() && at[x] == i;
    const std::optional<size_t> into =
        marked ? firstSame(candidates, marks, x, placed, shows, folded.compared) : std::nullopt;
    if (!into) {
      if (marked) placed[x++] = folded.items.size();
      folded.items.push_back(items[i]);
      folded.from.push_back({i});
      continue;
    }
    const size_t y = *placed[*into];
    const std::optional<std::string> seen = folded.items[y].last_seen;
    absorb(folded.items[y], items[i]);
    folded.from[y].push_back(i);
    if (folded.items[y].last_seen != seen) shows[x] = *into;
    marks[*into] = ItemIdentity::Marks(folded.items[y]);
    ++x;
  }
  return folded;
}

std::vector<Item> DayMerge::collapse(const std::vector<Item>& items) { return fold(items).items; }

TodayFile DayMerge::merge(TodayFile fresh, const std::optional<TodayFile>& previous,
                          const std::set<std::string>& finished,
                          const std::set<std::string>& retired,
                          const std::set<std::string>& verified, Date now) {
  const std::string nowText = Clock::isoFmt(now);
  for (Item& item : fresh.items) {
    if (!item.first_seen) item.first_seen = nowText;
    item.last_seen = nowText;
    item.due = DueDate::due(item, std::nullopt);
    item.rules = rulesVersion;
  }

  std::vector<Item> earlier;
  for (Item& k : CarriedItems::carried(previous, now)) {
    // An item proved done in this pass is shipped even when it was also retired.
    bool gone = retired.count(k.id) && isOpen(k) && !finished.count(k.id);
    if (!gone) earlier.push_back(std::move(k));
  }
  if (earlier.empty()) return fresh;

  const std::vector<std::optional<size_t>> pair = pairs(earlier, fresh.items);
  const Date end = windowEnd(fresh, now);
  std::vector<Item> list;
  std::vector<bool> hinted;  // whether the item takes its due date from a hint, if it has none
  for (size_t i = 0; i < earlier.size(); ++i) {
    const Item& k = earlier[i];
    Item t = k;
    if (finished.count(k.id) && isOpen(k)) {
      t.status = "shipped";
      t.who = "me";
      t.run.reset();
      t.last_seen = nowText;
      t.due.reset();
    } else if (pair[i]) {
      const Item& f = fresh.items[*pair[i]];
      if (isOpen(k)) refresh(t, k, f, end);
      t.last_seen = nowText;
      t.rules = f.rules;
    }
    if (verified.count(k.id)) t.rules = rulesVersion;
    hinted.push_back(!t.due && foldable(t));
    list.push_back(std::move(t));
  }
  std::vector<bool> taken(fresh.items.size(), false);
  for (const std::optional<size_t>& f : pair)
    if (f) taken[*f] = true;
  for (size_t f = 0; f < fresh.items.size(); ++f) {
    if (taken[f]) continue;
    list.push_back(fresh.items[f]);
    hinted.push_back(false);
  }

  Folded folded = fold(list);
  std::unordered_set<std::string> dropped = overflow(folded.items, maxOpenItems);
  std::unordered_set<std::string> seen;
  std::vector<Item> kept;
  for (size_t i = 0; i < folded.items.size(); ++i) {
    Item& item = folded.items[i];
    if (dropped.count(item.id) || !seen.insert(item.id).second) continue;
    item.due = dueOf(folded.from[i], list, hinted);
    mask(item);
    kept.push_back(std::move(item));
  }
  fresh.items = std::move(kept);
  if (!fresh.items.empty() && fresh.status != "error") fresh.status = "ok";
  return fresh;
}

}  // namespace tidewell
