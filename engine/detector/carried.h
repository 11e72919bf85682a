// CarriedItems: the earlier items of the day file carried into a pass: their age
// limit, the proofs that one is done, the retirement of message items the person
// wrote or already answered, and the judgement of an item against capture read again.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "day/clock.h"
#include "day/item.h"
#include "day/timeline.h"
#include "day/today_file.h"
#include "recorder/raw_row.h"

namespace tidewell::CarriedItems {

// Hours an earlier item is carried after it was last seen.
constexpr double keepHours = 24.0;

// Whether a line the model cites proves a carried item done.
struct DoneVerdict {
  bool accepted = false;
  std::string reason;  // why it was refused; empty when accepted
  bool operator==(const DoneVerdict&) const = default;
};
// An earlier item retired because of who wrote the message it quotes.
struct Retirement {
  std::string id;
  std::string title;
  std::string why;
  bool operator==(const Retirement&) const = default;
};
// How fresh capture judges an item made under earlier rules.
enum class Support { supported, assistantOnly, inconclusive };
// The earlier items the re-check retired and those it found still supported.
struct Rechecked {
  std::set<std::string> retired;
  std::set<std::string> verified;
};

// The items of the previous day file still carried: running ones, and those last
// seen (the file's time when unknown) under keepHours before `now`; in file order,
// with `last_seen` filled in.
std::vector<Item> carried(const std::optional<TodayFile>& previous, Date now);
// Whether `item` of the day file `previous` is one of those carried at `now`.
bool isCarried(const Item& item, const TodayFile& previous, Date now);
// When an item of `previous` counts as last seen: its `last_seen`, else the file's time.
const std::string& lastSeen(const Item& item, const TodayFile& previous);
// Whether `quote` (normalised) proves `item` done: on screen in `timeline`, not the
// item's own proof, not an assistant's text, later than the item's last proof.
DoneVerdict doneProof(const std::string& quote, const Item& item, const Timeline& timeline,
                      Date windowEnd);
// The latest moment among the item's evidence lines.
std::optional<Date> lastProof(const Item& item, Date windowEnd);
// Open e-mail, message and other items whose quoted message, read again in
// `timeline`, the person wrote or already answered.
std::vector<Retirement> retiredByDirection(const std::vector<Item>& items,
                                           const Timeline& timeline);

// One item against one stretch condensed without chat echoes (`in`) and, when
// given, with them (`raw`).
Support recheck(const Item& item, const Timeline& in, const Timeline* raw);
// The re-check's own condensing of a stretch: the whole budget, no least time on
// screen, nothing known of the app's panels or the person's names, no calls.
Timeline condenseForRecheck(const std::vector<RawRow>& rows, Date from, Date to,
                            bool keepChatEchoes);

}  // namespace tidewell::CarriedItems
