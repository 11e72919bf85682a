// UseCases: the registry of the built-in use cases offered as items of the day (the
// Desktop tidy, ids "uc-desktop-…", and the Obsidian loose-ends card, ids
// "uc-obsidian-…"), and the helpers every use case shares for changing its item,
// saving its Markdown and describing the user's recent work to the model.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "day/clock.h"
#include "day/deliverable.h"
#include "day/item.h"
#include "day/today_file.h"
#include "usecases/desktop_plan.h"

namespace tidewell {

class TodayStore;

namespace UseCases {

// The day-file store every use case reads and writes; the engine lends its own (see
// lend) before any use case runs.
void setStore(TodayStore& store);
// The store handed in; throws std::logic_error while none is.
TodayStore& store();
// Where the use cases read the time; Clock::now unless an engine lent its own.
void setClock(NowFn now);
Date now();

// Changes the item and writes it to its sidecar, then to the day file, under the day
// file's lock, so a sidecar is never older than its item in the day file. Throws what
// TodayStore::update throws (when the item is missing nothing is saved).
Item update(const std::string& id, const std::function<void(Item&)>& change);

// Writes `markdown` unchanged to <base>/<yyyy-MM-dd>/<id>.md, where base is
// <support>/deliverables when TIDEWELL_SUPPORT_DIR is set (even empty), else the
// deliverables folder; `now` names the day. Throws FileError.
Deliverable saveDeliverable(const std::string& markdown, const std::string& id, Date now);

// Hands a planned use-case item back: shipped by the agent, its run complete, the
// preview as its deliverable and `usecase` as its state.
void shipPreview(Item& item, const Deliverable& preview, const UseCase& usecase);

// The recent-work lines for the use cases' prompts: the day's ordinary items, then
// the most-watched places of the last timeline; cut to `maxChars` characters and
// redacted. Empty when neither file can be read.
std::string workContext(size_t maxChars);

// What one kind of use case does on a Launch (`preview`, which records its result
// in the item and throws on failure or Cancelled on a stop) and on the page
// actions "apply" and "undo". A missing entry is an unsupported action.
struct Actions {
  std::function<void(const std::string& id, std::stop_token stop)> preview;
  std::function<void(const std::string& id)> apply;
  std::function<void(const std::string& id)> undo;
};
void setActions(ItemKind kind, Actions actions);

// The Obsidian card's share of the sync and of filing drafts, supplied by the
// Obsidian use case. Without it no card is offered and no draft is filed.
struct ObsidianHooks {
  // Today's card for the found vault (id "uc-obsidian-<yyyy-MM-dd>"), or nothing
  // when there is no vault. Called before the day file is locked.
  std::function<std::optional<Item>(const std::string& id, Date now)> offer;
  // The drafts of the day filed into the vault (item id → note name; nothing without
  // a vault), which the ordinary items are marked with. Called before the day file
  // is locked.
  std::function<std::optional<std::map<std::string, std::string>>(Date now)> filed;
  // Files the draft of an ordinary item into the vault; throws on failure.
  std::function<void(const std::string& id)> fileOne;
};
void setObsidian(ObsidianHooks hooks);

// What an engine lends the use cases for as long as it lives: its day-file store and
// clock, the actions of each kind and the Obsidian hooks.
struct Loan {
  TodayStore* store = nullptr;
  NowFn now = Clock::now;
  std::map<ItemKind, Actions> actions;
  ObsidianHooks obsidian;
};
// The built-in actions and Obsidian hooks on `store` and `now`, their model given by
// `model`; the Obsidian notes they write are shown through `openLink` (none without it).
Loan builtIn(TodayStore* store, NowFn now, const DesktopTidy::BackendSource& model,
             const std::function<void(const std::string& url)>& openLink = {});
// Puts `loan` in place of the store, clock, actions and hooks held; returns its
// number for takeBack.
uint64_t lend(Loan loan);
// Gives back the loan numbered `number` once the page actions queued so far have
// run: unless a later loan replaced it, the use cases are left with no store, the
// system clock and their built-in actions and hooks. Not from a page action.
void takeBack(uint64_t number);

// Where the registry's messages go; by default the standard error, each line
// prefixed "Tidewell usecases: ".
void setLog(std::function<void(const std::string&)> log);

// Writes one line to the registry's log.
void log(const std::string& line);

// True for the ids of use-case items ("uc-desktop-…", "uc-obsidian-…").
bool handles(const std::string& id);

// Puts the use-case items into the day file and keeps them current: sidecars come
// back, interrupted applies are settled, the Desktop offer is made, rebuilt or
// withdrawn, and today's Obsidian card is offered. Never throws.
void sync(Date now);

// The Launch of a use-case item: marks it started, runs its kind's preview and
// settles the item when the preview ends, fails or is stopped. Never throws.
void launch(const std::string& id, std::stop_token stop = {});

// Runs the page action "apply" or "undo" on the item now, on the caller's thread
// (the use-case queue); failures are logged and written into the item's note.
void perform(const std::string& action, const std::string& id);

// Queues perform(action, id) on the use cases' one serial queue and returns.
void submit(const std::string& action, const std::string& id);

// Blocks until every action queued so far has run.
void drain();

}  // namespace UseCases
}  // namespace tidewell
