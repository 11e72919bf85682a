// Merging a pass's fresh items with the earlier items of the day file, and the
// folding of near-duplicates.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// Which of a list's items are past the merge's bound: of those it weighs (each given by
// when it was last seen, compared as text; nothing for one it does not weigh), all but
// the `keep` most recently seen, ties in list order.
std::vector<bool> pastBound(const std::vector<std::optional<std::string_view>>& seen, size_t keep) {
  std::vector<size_t> weighed;
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i]) weighed.push_back(i);
  std::vector<bool> past(seen.size(), false);
  if (weighed.size() <= keep) return past;
  std::stable_sort(weighed.begin(), weighed.end(),
                   [&](size_t a, size_t b) { return *seen[a] > *seen[b]; });
  for (size_t i = keep; i < weighed.size(); ++i) past[weighed[i]] = true;
  return past;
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

// The earlier items of the day file still carried and not retired, and what the pass
// says of them.
struct Earlier {
  const TodayFile& file;
  std::vector<const Item*> items;
  const std::set<std::string>& finished;
  const std::set<std::string>& verified;
  std::string nowText;
  Date end;  // of the fresh file's window

  // Item k as the pass leaves it: done, seen again as fresh item `f`, or as it was.
  Item updated(size_t k, const Item* f) const {
    const Item& item = *items[k];
    Item t = item;
    t.last_seen = CarriedItems::lastSeen(item, file);
    if (finished.count(item.id) && isOpen(item)) {
      t.status = "shipped";
      t.who = "me";
      t.run.reset();
      t.last_seen = nowText;
      t.due.reset();
    } else if (f) {
      if (isOpen(item)) refresh(t, item, *f, end);
      t.last_seen = nowText;
      t.rules = f->rules;
    }
    if (verified.count(item.id)) t.rules = DayMerge::rulesVersion;
    return t;
  }
};

// The fresh item each earlier item pairs with, each fresh one at most once, and the
// earlier items paired and folded with the fresh ones: every one not open or done in
// this pass, every one with the id of a fresh one, and of the other open ones the most
// recently seen, as many as the bound leaves. Pairs by id first, then by sameness.
class Pairing {
 public:
  Pairing(const Earlier& earlier, const std::vector<Item>& fresh)
      : pair(earlier.items.size()), held(earlier.items.size(), true), taken_(fresh.size()) {
    for (size_t k = 0; k < pair.size(); ++k)
      take(k, [&](size_t f) { return earlier.items[k]->id == fresh[f].id; });
    holdOpen(earlier);
    if (fresh.empty()) return;
    const std::vector<ItemIdentity::Marks> marks(fresh.begin(), fresh.end());
    for (size_t k = 0; k < pair.size(); ++k) {
      if (pair[k] || !held[k]) continue;
      const ItemIdentity::Marks item(*earlier.items[k]);
      take(k, [&](size_t f) { return ItemIdentity::same(item, marks[f]); });
    }
  }

  bool taken(size_t f) const { return taken_[f]; }

  std::vector<std::optional<size_t>> pair;  // of each earlier item
  std::vector<bool> held;                   // of each earlier item

 private:
  // Earlier item k takes the first fresh item not yet taken that `match` holds for.
  template <class Match>
  void take(size_t k, const Match& match) {
    for (size_t f = 0; f < taken_.size() && !pair[k]; ++f) {
      if (!taken_[f] && match(f)) {
        pair[k] = f;
        taken_[f] = true;
      }
    }
  }

  void holdOpen(const Earlier& earlier) {
    std::vector<std::optional<std::string_view>> seen(pair.size());
    size_t found = 0;
    for (size_t k = 0; k < pair.size(); ++k) {
      const Item& item = *earlier.items[k];
      if (!isOpen(item) || earlier.finished.count(item.id)) continue;
      if (pair[k])
        ++found;
      else
        seen[k] = CarriedItems::lastSeen(item, earlier.file);
    }
    const size_t keep = DayMerge::maxOpenItems - std::min(found, DayMerge::maxOpenItems);
    const std::vector<bool> past = pastBound(seen, keep);
    for (size_t k = 0; k < pair.size(); ++k) held[k] = !past[k];
  }

  std::vector<bool> taken_;  // of each fresh item
};

// The due date an item's words give it (DueDate::hint), if any.
std::optional<std::string> hintedDue(const Item& item) {
  std::optional<DueDate::Hint> hint = DueDate::hint(item);
  if (!hint) return std::nullopt;
  return DueDate::dayFormatter().string(hint->date);
}

// The due date of an item folded from the items of `list` at `from` (the one kept
// first): the first of theirs, each its own or, when `hinted`, its hint's.
std::optional<std::string> dueOf(const std::vector<size_t>& from, const std::vector<Item>& list,
                                 const std::vector<bool>& hinted) {
  for (size_t i : from) {
    if (list[i].due) return list[i].due;
    if (!hinted[i]) continue;
    if (std::optional<std::string> due = hintedDue(list[i])) return due;
  }
  return std::nullopt;
}

// The items paired and folded: the earlier ones held, updated, then the fresh ones left
// unpaired; with whether each takes its due date from a hint when it has none, and its
// place among the earlier items (the fresh ones after them all).
struct ToFold {
  std::vector<Item> list;
  std::vector<bool> hinted;
  std::vector<size_t> place;

  ToFold(const Earlier& earlier, const Pairing& pairing, const std::vector<Item>& fresh) {
    for (size_t k = 0; k < earlier.items.size(); ++k) {
      if (!pairing.held[k]) continue;
      const std::optional<size_t>& f = pairing.pair[k];
      Item t = earlier.updated(k, f ? &fresh[*f] : nullptr);
      const bool fromHint = !t.due && foldable(t);
      add(std::move(t), fromHint, k);
    }
    for (size_t f = 0; f < fresh.size(); ++f)
      if (!pairing.taken(f)) add(fresh[f], false, earlier.items.size() + f);
  }

 private:
  void add(Item item, bool fromHint, size_t at) {
    list.push_back(std::move(item));
    hinted.push_back(fromHint);
    place.push_back(at);
  }
};

// An item of the merged day before the bound: a folded one, or an earlier one left out
// of the fold (`earlier` among the earlier items).
struct Entry {
  const Item* item;
  std::optional<size_t> folded;
  size_t earlier = 0;
};

// The folded items and the earlier ones left out of the fold, each at its place.
std::vector<Entry> entries(const DayMerge::Folded& folded, const ToFold& folding,
                           const Earlier& earlier, const Pairing& pairing) {
  std::vector<Entry> out;
  size_t k = 0;
  auto leftOutBefore = [&](size_t place) {
    for (; k < earlier.items.size() && k < place; ++k)
      if (!pairing.held[k]) out.push_back({earlier.items[k], std::nullopt, k});
  };
  for (size_t i = 0; i < folded.items.size(); ++i) {
    leftOutBefore(folding.place[folded.from[i][0]]);
    out.push_back({&folded.items[i], i});
  }
  leftOutBefore(earlier.items.size());
  return out;
}

// Puts into `kept` the merged items the bound keeps, in order, each with its due date
// and masked; the folded ones are taken from `folded`. Returns how many open items are
// past the bound.
size_t bounded(const std::vector<Entry>& merged, DayMerge::Folded& folded, const ToFold& folding,
               const Earlier& earlier, std::vector<Item>& kept) {
  std::vector<std::optional<std::string_view>> seen(merged.size());
  for (size_t i = 0; i < merged.size(); ++i)
    if (isOpen(*merged[i].item)) seen[i] = CarriedItems::lastSeen(*merged[i].item, earlier.file);
  const std::vector<bool> past = pastBound(seen, DayMerge::maxOpenItems);
  std::unordered_set<std::string> ids;
  for (size_t i = 0; i < merged.size(); ++i) {
    const Entry& e = merged[i];
    if (past[i] || !ids.insert(e.item->id).second) continue;
    kept.push_back(e.folded ? std::move(folded.items[*e.folded])
                            : earlier.updated(e.earlier, nullptr));
    Item& item = kept.back();
    if (e.folded)
      item.due = dueOf(folded.from[*e.folded], folding.list, folding.hinted);
    else if (!item.due && foldable(item))
      item.due = hintedDue(item);
    DayMerge::mask(item);
  }
  return size_t(std::count(past.begin(), past.end(), true));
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

DayMerge::Carried DayMerge::carried(const TodayFile* previous, Date now) {
  Carried out;
  if (!previous) return out;
  std::vector<const Item*> items;
  std::vector<std::optional<std::string_view>> seen;  // of the open ones
  for (const Item& item : previous->items) {
    if (!CarriedItems::isCarried(item, *previous, now)) continue;
    items.push_back(&item);
    seen.emplace_back();
    if (isOpen(item)) seen.back() = CarriedItems::lastSeen(item, *previous);
  }
  const std::vector<bool> past = pastBound(seen, maxOpenItems);
  for (size_t i = 0; i < items.size(); ++i) {
    if (past[i]) {
      ++out.leftOut;
      continue;
    }
    out.items.push_back(*items[i]);
    out.items.back().last_seen = CarriedItems::lastSeen(*items[i], *previous);
  }
  return out;
}

DayMerge::Merged DayMerge::merge(TodayFile fresh, const std::optional<TodayFile>& previous,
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
  if (!previous) return {std::move(fresh)};
  Earlier earlier{*previous, {}, finished, verified, nowText, windowEnd(fresh, now)};
  for (const Item& k : previous->items) {
    // An item proved done in this pass is shipped even when it was also retired.
    const bool gone = retired.count(k.id) && isOpen(k) && !finished.count(k.id);
    if (!gone && CarriedItems::isCarried(k, *previous, now)) earlier.items.push_back(&k);
  }
  if (earlier.items.empty()) return {std::move(fresh)};

  const Pairing pairing(earlier, fresh.items);
  const ToFold folding(earlier, pairing, fresh.items);
  Folded folded = fold(folding.list);
  std::vector<Item> kept;
  const size_t leftOut =
      bounded(entries(folded, folding, earlier, pairing), folded, folding, earlier, kept);
  fresh.items = std::move(kept);
  if (!fresh.items.empty() && fresh.status != "error") fresh.status = "ok";
  return {std::move(fresh), leftOut};
}

}  // namespace tidewell
