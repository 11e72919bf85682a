/*
 * Puts bare "HH:mm" times on their calendar day, counted back from the end of a window, so that a
 * list crossing midnight sorts in true order.
 */
#include <algorithm>

#include "detector/item_identity.h"

namespace tidewell::ItemIdentity {

std::string spanDay(std::string_view hm, Date windowEnd) {
  const Clock::Formatter day = Clock::formatter("yyyy-MM-dd");
  // Times compare as text in clock order: with a window ending at 00:30, "23:50" is greater and
  // belongs to the day before.
  if (hm > Clock::formatter("HH:mm").string(windowEnd)) {
    return day.string(windowEnd - std::chrono::seconds(86400));
  }
  return day.string(windowEnd);
}

std::vector<std::string> byMoment(std::vector<std::string> moments, Date windowEnd) {
  struct Keyed {
    Date date;
    std::string hm;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(moments.size());
  for (std::string& hm : moments) {
    // A time that cannot be placed gets the minimum date and sorts first.
    std::optional<Date> date = Clock::local(spanDay(hm, windowEnd), hm);
    keyed.push_back({date.value_or(Date::min()), std::move(hm)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.date != b.date ? a.date < b.date : a.hm < b.hm;
  });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.hm));
  return out;
}

}  // namespace tidewell::ItemIdentity
