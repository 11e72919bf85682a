// Detector: one detection pass turns the captured day into checked, merged
// unfinished items. Also the short error codes of the day file.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "condenser/timeline.h"
#include "day/clock.h"
#include "day/item.h"
#include "day/today_file.h"
#include "recorder/raw_row.h"

namespace tidewell {

class Detector {
 public:
  // The day file's short code for a failure: "network", "screenpipe",
  // "screenpipe_refused", "invite", "apikey", "quota" or "claude".
  static std::string errorCode(const std::exception& error);
  static std::string errorCode(const std::exception_ptr& error);

  // Active minutes a window needs before the model is asked: TIDEWELL_COLD_START_MIN
  // when its whole text is a finite number (zero and negatives included), else 30.
  // Read from the environment at every call.
  static double coldStartMinutes();

  // The form in which evidence quotes and captured lines are compared: lower
  // case, curly quotes made straight, "…" as "...", every run of white space one
  // space, trimmed.
  static std::string norm(std::string_view text);

  // ---- Earlier items: carried forward, proved done, retired, re-checked, merged ----

  // Earlier items that are not running leave once last seen this many hours ago.
  static constexpr double keepHours = 24.0;
  // Open items one merge keeps, most recently seen first.
  static constexpr size_t maxOpenItems = 20;
  // The version of the checking rules fresh and confirmed items are stamped with.
  static constexpr int64_t rulesVersion = 1;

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
  enum class Recheck { supported, assistantOnly, inconclusive };
  struct Rechecked {
    std::set<std::string> retired;
    std::set<std::string> verified;
  };
  using Harvester = std::function<std::vector<RawRow>(Date from, Date to)>;
  // Condenses one stretch of capture for the re-check, keeping or dropping chat echoes.
  using StretchCondenser = std::function<Timeline(const std::vector<RawRow>& rows, Date from,
                                                  Date to, bool keepChatEchoes)>;

  // The items of the previous day file still carried: running ones, and those last
  // seen (the file's time when unknown) under 24 hours before `now`; in file order,
  // with `last_seen` filled in.
  static std::vector<Item> carried(const std::optional<TodayFile>& previous, Date now);
  // Whether `quote` (normalised) proves `item` done: on screen in `timeline`, not the
  // item's own proof, not an assistant's text, later than the item's last proof.
  static DoneVerdict doneProof(const std::string& quote, const Item& item, const Timeline& timeline,
                               Date windowEnd);
  // The latest moment among the item's evidence lines.
  static std::optional<Date> lastProof(const Item& item, Date windowEnd);
  // Open e-mail, message and other items whose quoted message, read again in
  // `timeline`, the person wrote or already answered.
  static std::vector<Retirement> retiredByDirection(const std::vector<Item>& items,
                                                    const Timeline& timeline);

  // Judges the carried items made under earlier rules against capture read again
  // around their evidence, within `budget` seconds; never fails.
  Rechecked recheckCarried(const std::vector<Item>& fresh, const std::set<std::string>& excluding,
                           Date now, double budget);
  // One item against one stretch condensed without chat echoes (`in`) and, when
  // given, with them (`raw`).
  static Recheck recheck(const Item& item, const Timeline& in, const Timeline* raw);

  // The day file to save: `fresh` merged with the earlier items of today.json.
  TodayFile merge(TodayFile fresh, const std::set<std::string>& finished,
                  const std::set<std::string>& retired, const std::set<std::string>& verified,
                  Date now) const;
  // Near-duplicate open items folded into the first of them.
  static std::vector<Item> collapse(const std::vector<Item>& items);

  // Replaces the recorder's harvest in the re-check when set.
  std::optional<Harvester> harvester;
  // When false the re-check does nothing.
  bool recheckStale = true;
  // How the re-check condenses a stretch; unset, no stretch can be read.
  StretchCondenser condenseStretch;
  // Where the re-check reads the time for its budget.
  NowFn clock = Clock::now;
  // Receives the detector's log lines.
  std::function<void(const std::string&)> log = [](const std::string&) {};

 private:
  // The re-check's judgement of one stretch of capture; nothing when the stretch
  // could not be read or holds no screen text.
  std::optional<Recheck> judgeStretch(const Item& item, Date from, Date to);
  std::vector<RawRow> harvestStretch(Date from, Date to);
};

}  // namespace tidewell
