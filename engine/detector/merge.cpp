// Merging a pass's fresh items with the earlier items of the day file, and the
// folding of near-duplicates.
#include <algorithm>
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

}  // namespace

void DayMerge::mask(Item& item) {
  item.title = Redact::pii(item.title);
  item.say = Redact::pii(item.say);
  item.where = Redact::pii(item.where);
  item.step = Redact::pii(item.step);
  item.prompt = Redact::pii(item.prompt);
}

std::vector<Item> DayMerge::collapse(const std::vector<Item>& items) {
  std::vector<Item> out;
  for (const Item& x : items) {
    auto into =
        foldable(x)
            ? std::find_if(out.begin(), out.end(),
                           [&](const Item& y) { return foldable(y) && ItemIdentity::same(y, x); })
            : out.end();
    if (into == out.end()) {
      out.push_back(x);
    } else {
      absorb(*into, x);
    }
  }
  return out;
}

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

  // Pair each earlier item with at most one fresh item: by id, then by sameness.
  std::vector<std::optional<size_t>> pair(earlier.size());
  std::vector<bool> taken(fresh.items.size(), false);
  auto pairBy = [&](const auto& match) {
    for (size_t k = 0; k < earlier.size(); ++k) {
      for (size_t f = 0; f < fresh.items.size() && !pair[k]; ++f) {
        if (!taken[f] && match(earlier[k], fresh.items[f])) {
          pair[k] = f;
          taken[f] = true;
        }
      }
    }
  };
  pairBy([](const Item& k, const Item& f) { return k.id == f.id; });
  pairBy([](const Item& k, const Item& f) { return ItemIdentity::same(k, f); });

  const Date end = windowEnd(fresh, now);
  std::vector<Item> list;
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
    if (!t.due && foldable(t)) {
      if (std::optional<DueDate::Hint> hint = DueDate::hint(t)) {
        t.due = DueDate::dayFormatter().string(hint->date);
      }
    }
    if (verified.count(k.id)) t.rules = rulesVersion;
    list.push_back(std::move(t));
  }
  for (size_t f = 0; f < fresh.items.size(); ++f) {
    if (!taken[f]) list.push_back(fresh.items[f]);
  }

  std::vector<Item> folded = collapse(list);
  std::unordered_set<std::string> dropped = overflow(folded, maxOpenItems);
  std::unordered_set<std::string> seen;
  std::vector<Item> kept;
  for (Item& item : folded) {
    if (dropped.count(item.id) || !seen.insert(item.id).second) continue;
    mask(item);
    kept.push_back(std::move(item));
  }
  fresh.items = std::move(kept);
  if (!fresh.items.empty() && fresh.status != "error") fresh.status = "ok";
  return fresh;
}

}  // namespace tidewell
