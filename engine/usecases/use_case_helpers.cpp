// The item change, deliverable writer and recent-work text shared by the use cases.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "actions/deliverable_files.h"
#include "common/files.h"
#include "common/redact.h"
#include "common/text.h"
#include "day/item_run.h"
#include "day/paths.h"
#include "day/timeline.h"
#include "day/today_store.h"
#include "usecases/sidecar.h"
#include "usecases/use_cases.h"

namespace tidewell::UseCases {
namespace {

constexpr size_t kTopSegments = 30;

// With TIDEWELL_SUPPORT_DIR set, deliverables move under the support folder too, so one variable
// redirects both.
std::filesystem::path deliverableBase() {
  if (std::getenv("TIDEWELL_SUPPORT_DIR") != nullptr) return Paths::support() / "deliverables";
  return Paths::deliverables();
}

void addItemLines(std::vector<std::string>& lines) {
  auto file = store().load();
  if (!file) return;
  for (const Item& item : file->items) {
    // Use-case items are left out so that the text tells of the user's work and not of these
    // cards.
    if (ItemKinds::isUseCase(item.kind)) continue;
    lines.push_back("- item: " + item.title + " · " + item.app + " · " + item.where);
  }
}

void addTimelineLines(std::vector<std::string>& lines) {
  auto timeline = Timeline::load();
  if (!timeline) return;
  std::vector<const Timeline::Segment*> segments;
  for (const auto& segment : timeline->segments) segments.push_back(&segment);
  // Stable, so segments with equal minutes keep the timeline's order. The pointers refer into
  // `timeline`, which must outlive them.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const auto* a, const auto* b) { return a->activeMin > b->activeMin; });
  if (segments.size() > kTopSegments) segments.resize(kTopSegments);
  for (const auto* segment : segments) {
    // Checked after the cut to kTopSegments: a private segment takes up one of the 30 places, and
    // fewer lines may come out.
    if (segment->privateNote) continue;
    std::string line = "- " + segment->app;
    if (!segment->window.empty()) line += " · " + segment->window;
    if (!segment->url.empty()) line += " · " + segment->url;
    // Rounds to whole minutes: 12.5 gives "~13 min" and 0.4 gives "~0 min".
    line += " · ~" + std::to_string(std::llround(segment->activeMin)) + " min";
    lines.push_back(std::move(line));
  }
}

}  // namespace

Deliverable saveDeliverable(const std::string& markdown, const std::string& id, Date now) {
  return DeliverableFiles::record(markdown,
                                  DeliverableFiles::write(id, markdown, now, deliverableBase()));
}

// Replaces the item's whole use-case record, so `usecase` must carry every field that is to
// survive, its state included.
void shipPreview(Item& item, const Deliverable& preview, const UseCase& usecase) {
  ItemRun::ship(item, preview);
  if (item.run) item.run->left_min = 0;
  item.usecase = usecase;
}

std::string workContext(size_t maxChars) {
  std::vector<std::string> lines;
  // Items go in before the timeline, so a tight `maxChars` cuts the least active segments first.
  addItemLines(lines);
  addTimelineLines(lines);
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  return Redact::pii(Text::prefix(text, maxChars));
}

}  // namespace tidewell::UseCases
