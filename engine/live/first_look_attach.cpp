// Attaching the first look after a refresh: the last captured moment worth showing,
// found by paging back through the recorder's newest screen rows.
#include <algorithm>

#include "common/secrets.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "day/timeline.h"
#include "day/today_file.h"
#include "day/today_store.h"
#include "live/first_minute.h"
#include "privacy/privacy.h"
#include "privacy/window_title.h"
#include "recorder/recorder_wire.h"
#include "recorder/screenpipe_client.h"

namespace tidewell::FirstMinute {
namespace {

// Running out of pages counts as "unavailable", not "nothing": older rows may still hold a moment.
constexpr int kMaxPages = 15;
constexpr auto kLookBack = std::chrono::seconds(604800);

// The moment a row shows, or nothing when its place must not be shown.
std::optional<FirstLook::Last> shown(const Json& content, Date at) {
  std::string app = Text::trim(RecorderWire::app(content));
  if (app.empty() || isOwnApp(app)) return std::nullopt;
  std::string window = RecorderWire::title(content);
  const Privacy::Verdict verdict = Privacy::classify(app, window, RecorderWire::url(content));
  switch (verdict.kind) {
    case Privacy::Verdict::Kind::secret:
      return std::nullopt;
    case Privacy::Verdict::Kind::titleOnly:
      // The app may be named but its window title may not, so the moment is kept with an empty
      // window.
      window.clear();
      break;
    case Privacy::Verdict::Kind::open:
      // Masking works on the raw title, before cleaning changes its text.
      window = WindowTitle::clean(Secrets::mask(window));
      break;
  }
  return FirstLook::Last{Clock::isoFmt(at), Clock::formatter("HH:mm").string(at), app, window};
}

// Rows without a capture time are passed over; nothing comes back when no row has one.
std::optional<Date> oldestTime(const std::vector<Json>& rows) {
  std::optional<Date> oldest;
  for (const Json& row : rows) {
    std::optional<Date> at = captureTime(row);
    if (at && (!oldest || *at < *oldest)) oldest = at;
  }
  return oldest;
}

// Ignores a failed write of the day file: the look is shown again after the next refresh.
void quietly(TodayStore& store, const std::function<void(TodayFile&)>& change) {
  try {
    store.mutate(change);
  } catch (const std::exception&) {
  }
}

}  // namespace

// Sorts by time itself instead of relying on the order of the rows; rows of the same moment keep
// their order. The pairs point into `rows`, which outlives them.
std::optional<FirstLook::Last> last(const std::vector<Json>& rows) {
  std::vector<std::pair<Date, const Json*>> dated;
  for (const Json& row : rows) {
    if (std::optional<Date> at = captureTime(row)) dated.emplace_back(*at, &row.at("content"));
  }
  std::stable_sort(dated.begin(), dated.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [at, content] : dated) {
    if (std::optional<FirstLook::Last> moment = shown(*content, at)) return moment;
  }
  return std::nullopt;
}

Found lastMoment(Date since, Date now, const PageFn& page) {
  Date before = now + std::chrono::seconds(60);
  for (int asked = 1;; ++asked) {
    std::optional<std::vector<Json>> rows = page(since, before);
    if (!rows) return Found::unavailable();
    if (std::optional<FirstLook::Last> moment = last(*rows)) return Found::last(*moment);
    std::optional<Date> oldest = oldestTime(*rows);
    // The search ends when a page has no dated row, reaches `since`, or brings nothing older than
    // its own upper bound, which would otherwise ask for the same page again.
    if (!oldest || *oldest <= since || *oldest >= before) return Found::nothing();
    if (asked >= kMaxPages) return Found::unavailable();
    // The next page ends one second before the oldest row seen, so that row is not fetched twice.
    before = *oldest - std::chrono::seconds(1);
  }
}

void attach(TodayStore& store, Date now, const PageFn& page) {
  const std::shared_ptr<const TodayFile> file = store.day();
  if (!file || keepsLookAsItIs(*file)) return;
  // A trial run without a moment tells whether the file shows a look at all, which spares the
  // recorder the paging when it does not.
  if (!look(*file, std::nullopt, std::nullopt)) {
    quietly(store, [](TodayFile& f) { f.first_look.reset(); });
    return;
  }
  const Found found = lastMoment(now - kLookBack, now, page);
  const std::optional<Timeline> timeline = Timeline::load();
  quietly(store, [&](TodayFile& f) {
    // The paging ran outside the store's change, so the file may have become one to leave alone
    // since the first check.
    if (keepsLookAsItIs(f)) return;
    std::optional<FirstLook::Last> moment = found.moment;
    // With no answer the earlier moment stays; an answer of "nothing" clears it.
    if (found.kind == Found::Kind::unavailable && f.first_look) moment = f.first_look->last;
    f.first_look = look(f, timeline, moment);
  });
}

void attach(TodayStore& store, ScreenpipeClient& client, Date now) {
  attach(store, now,
         [&client](Date since, Date before) { return client.newestScreenRows(since, before, 20); });
}

}  // namespace tidewell::FirstMinute
