/*
 * Moves an item between the user and the agent by rewriting its status, its holder and the outcome
 * fields of its run. The endings share two helpers: handBack() gives the item to the user and
 * endRun() sets the end time. No function here looks at the item's previous status, so the order
 * of moves is up to the caller.
 */
#include "day/item_run.h"

#include <utility>

namespace tidewell::ItemRun {

namespace {

// Without `ended`, an end time already on the run stays as it was; it is not cleared.
void endRun(Item& item, const std::optional<std::string>& ended) {
  if (item.run && ended) item.run->ended = ended;
}

}  // namespace

void start(Item& item, Run run, Kept kept) {
  item.status = "running";
  item.who = "agent";
  if (kept == Kept::nothing) item.deliverable.reset();
  item.run = std::move(run);
}

void resume(Item& item) {
  item.status = "running";
  item.who = "agent";
  // An item without a run is still marked running; no run is made up for it.
  if (!item.run) return;
  item.run->ended.reset();
  item.run->stopped.reset();
  item.run->error.reset();
}

void ship(Item& item, std::optional<Deliverable> deliverable,
          const std::optional<std::string>& ended) {
  item.status = "shipped";
  item.who = "agent";
  // Guarded so that shipping without a deliverable does not wipe one kept from before.
  if (deliverable) item.deliverable = std::move(deliverable);
  if (item.run) {
    item.run->progress = 1;
    item.run->error.reset();
  }
  endRun(item, ended);
}

void handBack(Item& item) {
  item.status = "unfinished";
  item.who = "me";
}

void stopped(Item& item, const std::optional<std::string>& ended) {
  handBack(item);
  if (item.run) {
    item.run->stopped = true;
    item.run->error.reset();
  }
  endRun(item, ended);
}

void failed(Item& item, const std::string& message, const std::optional<std::string>& ended) {
  handBack(item);
  if (item.run) item.run->error = message;
  endRun(item, ended);
}

void endedEarly(Item& item, bool stopped, const std::string& message,
                const std::optional<std::string>& ended) {
  if (stopped) {
    // Qualified because the bool parameter `stopped` hides the function of the same name.
    ItemRun::stopped(item, ended);
  } else {
    failed(item, message, ended);
  }
}

}  // namespace tidewell::ItemRun
