// DueDate: the day an unfinished item is due, read from its own words and its
// evidence quotes in English or French: an explicit date, a relative word (today,
// tomorrow, next week, a weekday) or, for meetings and promises to send or follow
// up, the next business day. Dates are reckoned from the item's capture day in
// the current time zone (Gregorian calendar); days are "yyyy-MM-dd" texts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "day/clock.h"
#include "day/item.h"
#include "day/item_kind.h"

namespace tidewell::DueDate {

struct Hint {
  Date date;                // the start of the due day
  bool isExplicit = false;  // named by the words; false for the next-business-day default
  bool operator==(const Hint&) const = default;
};

// The due text of an item: an explicit hint replaces `previous`, the default only
// fills an empty one. Items that are not "unfinished", and use cases, keep `previous`.
std::optional<std::string> due(const Item& item, const std::optional<std::string>& previous);

// What the item's step, say, title and quotes say of its due day, reckoned from
// its capture day; nothing for items that are not "unfinished" and for use cases.
std::optional<Hint> hint(const Item& item);

// The item's `day`, else its `last_seen` (or, when absent, `first_seen`).
std::optional<Date> captureDay(const Item& item);

// The own texts first, then the quotes: an explicit date beats a relative word
// within a group; an ambiguous group ends the search with no hint at all.
std::optional<Hint> hint(const std::vector<std::string>& primary,
                         const std::vector<std::string>& quotes, ItemKind kind, Date captureDay);

// The one explicit date of a prepared text; several dates count only after day0,
// and more than one such sets `ambiguous`, as does a day/month pair like 3/4.
std::optional<Date> explicitDate(std::string_view prepared, Date day0, bool& ambiguous);

// The day a relative word names; two different weekdays set `ambiguous`.
std::optional<Date> relative(std::string_view prepared, Date day0, bool& ambiguous);

// The start of the day (year, month, day), or nothing when it does not exist. A
// date without a year lies in day0's year unless that is more than 62 days back,
// then in the next year.
std::optional<Date> make(std::optional<int> year, int month, int day, Date day0);

// The next day after `moment` that is neither Saturday nor Sunday.
Date nextBusinessDay(Date moment);

// A fresh "yyyy-MM-dd" formatter in the current time zone.
Clock::Formatter dayFormatter();

// Month names (lower case, without diacritics) to month numbers.
const std::map<std::string, int>& months();

}  // namespace tidewell::DueDate
