// The settings of a condensing run over today, from what the app knows of the day.
#include <memory>
#include <string>
#include <unordered_set>

#include "common/regex.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "day/today_store.h"

namespace tidewell {
namespace {

// A dropped proposal's title, before the reasons that mean its text may still be
// on screen in the app's own panels.
const Regex& droppedTitle() {
  static const Regex re(
      R"(^(.*?):\s+(?=no verifiable evidence|unsupported:|duration claim|second reader gave no verdict))",
      Regex::kCaseInsensitive);
  return re;
}

// Titles of dropped proposals that are not items of the file again.
std::vector<std::string> droppedTitles(const TodayFile& file) {
  std::unordered_set<std::string> known;
  for (const Item& item : file.items) known.insert(Text::lower(Text::trimSpaces(item.title)));
  std::vector<std::string> out;
  if (!file.stats) return out;
  for (const std::string& entry : file.stats->dropped) {
    const icu::UnicodeString text = Text::toUnicode(entry);
    std::optional<Regex::Match> m = droppedTitle().first(text);
    if (!m) continue;
    std::string title = Text::trimSpaces(Text::toUtf8(m->text(text, 1)));
    if (known.contains(Text::lower(title))) continue;
    out.push_back(std::move(title));
  }
  return out;
}

}  // namespace

Condenser Condenser::forToday(const TodayStore& store, Date now) {
  Condenser c;
  if (const std::shared_ptr<const TodayFile> file = store.day()) {
    c.ownItems = file->items;
    c.ownDropped = droppedTitles(*file);
  }
  c.panelPeriods = PanelLog::periods(now);
  c.panelLogStart = PanelLog::start();
  c.ownNames = MessageDirection::systemNames();
  return c;
}

}  // namespace tidewell
