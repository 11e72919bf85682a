// The re-check of carried items made under earlier checking rules: capture is read
// again around their evidence and judged under today's rules.
#include <algorithm>

#include "common/cancelled.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "condenser/meetings.h"
#include "day/today_store.h"
#include "detector/carried.h"
#include "detector/detector.h"
#include "detector/item_identity.h"
#include "detector/merge.h"
#include "detector/proposal_checks.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

using CarriedItems::Rechecked;
using CarriedItems::Support;

// These three limits bound one pass to at most 24 harvested stretches, 8 items with 3 moments
// each.
constexpr size_t kItemsPerPass = 8;
constexpr size_t kStretchesPerItem = 3;
// A stretch reaches 480 seconds to each side of an evidence moment, so one at 10:30 is read from
// 10:22 to 10:38.
constexpr auto kHalfStretch = std::chrono::seconds(480);
constexpr auto kOneDay = std::chrono::seconds(86400);
// Quotes shorter than this (normalised) can neither support nor sink an item.
constexpr size_t kLongQuote = 15;
constexpr int64_t kRecheckChars = 44000;

// An item with no recorded rules number counts as 0, so it is stale under any positive rules
// version.
bool isStale(const Item& item) {
  return item.status == "unfinished" && !ItemKinds::isUseCase(item.kind) &&
         item.rules.value_or(0) < DayMerge::rulesVersion;
}

// The moment of one evidence time: on the item's day (the day before when it lies
// after the span's end), else on the last sighting's day (or the day before).
std::optional<Date> evidenceMoment(const Item& item, const std::string& t, Date now) {
  Clock::Formatter minutes = Clock::formatter("yyyy-MM-dd HH:mm");
  if (item.day) {
    if (std::optional<Date> moment = minutes.date(*item.day + " " + t)) {
      // Times compare as text, which follows clock order for zero-padded HH:mm. With a span ending
      // at 00:20, evidence at 23:50 sorts after it and so belongs to the evening before the item's
      // day.
      std::string spanEnd = item.span.empty() ? "" : item.span.back();
      if (!spanEnd.empty() && spanEnd < t) *moment -= kOneDay;
      return moment;
    }
  }
  // A missing or unreadable last sighting falls back to `now`. With an anchor of 00:10, evidence
  // at 23:50 would lie in the future, so it is placed on the day before.
  std::optional<Date> seen = item.last_seen ? Clock::parse(*item.last_seen) : std::nullopt;
  Date anchor = seen.value_or(now);
  Date day = Clock::formatter("HH:mm").string(anchor) >= t ? anchor : anchor - kOneDay;
  return minutes.date(Clock::formatter("yyyy-MM-dd").string(day) + " " + t);
}

// Distinct evidence moments, earliest first.
std::vector<Date> evidenceMoments(const Item& item, Date now) {
  std::vector<Date> out;
  for (const Evidence& e : item.evidence) {
    // A time that gives no moment is left out, so the result can be shorter than the evidence
    // list, or empty.
    if (std::optional<Date> m = evidenceMoment(item, e.t, now)) out.push_back(*m);
  }
  // The sort has to come first: std::unique removes only neighbouring duplicates, and
  // recheckCarried cuts this list from the end, which keeps the earliest moments.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// `quote` must already be normalised, since only the line's text is normalised here.
bool containsQuote(const Timeline& timeline, const std::string& quote) {
  return std::any_of(timeline.segments.begin(), timeline.segments.end(), [&](const auto& s) {
    return std::any_of(s.lines.begin(), s.lines.end(), [&](const Timeline::Line& line) {
      return Text::norm(line.text).find(quote) != std::string::npos;
    });
  });
}

}  // namespace

// One long quote on a line that counts as the person's own settles the verdict as supported.
// assistantOnly needs every quote to be long and at least one of them found, none on such a line;
// everything else is inconclusive.
CarriedItems::Support CarriedItems::recheck(const Item& item, const Timeline& in,
                                            const Timeline* raw) {
  std::vector<std::string> quotes;
  for (const Evidence& e : item.evidence) {
    std::string quote = Text::norm(e.quote);
    if (Text::count(quote) >= kLongQuote) quotes.push_back(std::move(quote));
  }
  if (quotes.empty()) return Support::inconclusive;
  // Compared with the full evidence list, so a single quote under 15 characters makes this false.
  bool allLong = quotes.size() == item.evidence.size();
  bool assistantHit = false;
  for (const std::string& quote : quotes) {
    for (const Timeline::Segment& segment : in.segments) {
      for (const Timeline::Line& line : segment.lines) {
        if (Text::norm(line.text).find(quote) == std::string::npos) continue;
        if (ProposalChecks::isTheirs(segment, line)) return Support::supported;
        assistantHit = true;
      }
    }
  }
  // With a short quote among them, the long ones alone cannot sink the item.
  if (!allLong) return Support::inconclusive;
  if (assistantHit) return Support::assistantOnly;
  // A quote absent from `in` but present in `raw`, which judgeStretch condenses with chat echoes
  // kept, also counts as the assistant's text. `raw` may be null, and the test is then skipped.
  if (raw && std::any_of(quotes.begin(), quotes.end(),
                         [&](const std::string& q) { return containsQuote(*raw, q); })) {
    return Support::assistantOnly;
  }
  return Support::inconclusive;
}

// Sorts stale carried items into verified and retired. An item whose capture was not read at all,
// or that lies beyond the item limit, ends in neither set.
CarriedItems::Rechecked Detector::recheckCarried(const std::vector<Item>& fresh,
                                                 const std::set<std::string>& excluding, Date now,
                                                 double budget) {
  Rechecked result;
  if (!recheckStale) return result;
  std::vector<Item> unmatched;
  for (const Item& item : DayMerge::carried(store_.day().get(), now).items) {
    if (excluding.count(item.id) || !isStale(item)) continue;
    bool foundAgain = std::any_of(fresh.begin(), fresh.end(),
                                  [&](const Item& f) { return ItemIdentity::same(item, f); });
    // An item the fresh pass found again needs no capture reading and uses up none of the item
    // limit.
    if (foundAgain) {
      result.verified.insert(item.id);
    } else {
      unmatched.push_back(item);
    }
  }
  // A negative budget counts as zero. The deadline is then already reached, so no stretch is read.
  Date deadline = clock() + std::chrono::duration_cast<Date::duration>(
                                std::chrono::duration<double>(std::max(budget, 0.0)));
  if (unmatched.size() > kItemsPerPass) unmatched.resize(kItemsPerPass);
  for (const Item& item : unmatched) {
    std::vector<Date> moments = evidenceMoments(item, now);
    if (moments.empty()) {
      result.verified.insert(item.id);
      continue;
    }
    if (moments.size() > kStretchesPerItem) moments.resize(kStretchesPerItem);
    size_t read = 0;
    bool assistantOnly = false;
    bool supported = false;
    for (Date moment : moments) {
      // The deadline is tested only before a stretch begins, so one already under way may run past
      // it.
      if (clock() >= deadline) continue;
      std::optional<Support> verdict =
          judgeStretch(item, moment - kHalfStretch, moment + kHalfStretch);
      if (!verdict) continue;
      ++read;
      if (*verdict == Support::supported) {
        supported = true;
        break;
      }
      assistantOnly = assistantOnly || *verdict == Support::assistantOnly;
    }
    if (supported) {
      // Retiring needs every chosen moment read, because an unread one might still hold the
      // person's own line. With 2 of 3 moments read and one of them assistantOnly, the item goes
      // to the last branch and is verified.
      result.verified.insert(item.id);
    } else if (assistantOnly && read == moments.size()) {
      result.retired.insert(item.id);
      log("  recheck: an earlier item rests on an assistant's text");
    } else if (read > 0) {
      result.verified.insert(item.id);
    }
  }
  return result;
}

Timeline CarriedItems::condenseForRecheck(const std::vector<RawRow>& rows, Date from, Date to,
                                          bool keepChatEchoes) {
  Condenser condenser;
  condenser.budgetChars = kRecheckChars;
  condenser.minSegmentSeconds = 0;
  condenser.keepChatEchoes = keepChatEchoes;
  return condenser.condense(rows, from, to, {});
}

std::optional<CarriedItems::Support> Detector::judgeStretch(const Item& item, Date from, Date to) {
  std::vector<RawRow> rows;
  try {
    // A cancel must leave this function, so it is caught ahead of the catch-all, which would
    // otherwise turn it into an unread stretch.
    rows = harvestStretch(from, to);
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    return std::nullopt;  // the stretch counts as not read
  }
  bool hasScreen = std::any_of(rows.begin(), rows.end(),
                               [](const RawRow& r) { return r.kind == RawRow::Kind::screen; });
  // Without a screen row the stretch counts as not read, which also keeps the item from being
  // retired.
  if (!hasScreen) return std::nullopt;
  // The same rows are condensed twice, so the two timelines differ only by the echo setting and
  // recheck can tell which quotes appear only as echoes.
  Timeline withoutEchoes = condenseStretch(rows, from, to, false);
  Timeline withEchoes = condenseStretch(rows, from, to, true);
  return CarriedItems::recheck(item, withoutEchoes, &withEchoes);
}

std::vector<RawRow> Detector::harvestStretch(Date from, Date to) {
  // A set harvester takes the place of the client; without one, `client` must be set.
  if (harvester) return harvester(from, to);
  return client->harvest(from, to);
}

}  // namespace tidewell
