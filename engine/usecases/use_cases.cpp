// The use-case registry: sync of the use-case items, their Launch and page actions.
#include "usecases/use_cases.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "common/cancelled.h"
#include "common/serial_queue.h"
#include "day/item_run.h"
#include "day/paths.h"
#include "day/today_store.h"
#include "usecases/desktop_apply.h"
#include "usecases/desktop_manifest.h"
#include "usecases/desktop_plan.h"
#include "usecases/desktop_tidy.h"
#include "usecases/obsidian.h"
#include "usecases/obsidian_card.h"
#include "usecases/obsidian_drafts.h"
#include "usecases/sidecar.h"

namespace tidewell::UseCases {
namespace {

constexpr double kKeepApplied = 604800;  // 7 days

// The built-in actions and Obsidian hooks, with the model the configuration picks,
// no day-file store and the system clock.
Loan unlent() { return builtIn(nullptr, Clock::now, DesktopTidy::configuredBackend); }

// What the use cases run with. Readers copy a value out, or take the store's address, and let go
// of the lock before they use it. The lock is also taken inside store updates, as when
// `settleCancelled` asks for the time, so the store must not be called while it is held.
struct Registry {
  std::mutex lock;  // guards the fields below
  Loan held = unlent();
  // The number of the loan held (0: none) and of the last one made.
  uint64_t lent = 0;
  // Only counts up, so a number is not handed out twice and `takeBack` can tell an old loan from
  // the current one.
  uint64_t loans = 0;
  std::function<void(const std::string&)> log = [](const std::string& line) {
    std::fprintf(stderr, "Tidewell usecases: %s\n", line.c_str());
  };
};

Registry& registry() {
  static Registry r;
  return r;
}

// The ids whose page action runs now, and its lock (taken after the store's lock).
std::mutex busyLock;
// Filled by `perform` and read by `settleApplies`. An item that is "applying" but not in here has
// no action behind it, as after a restart in the middle of an apply.
std::set<std::string> running;

// Returns a copy, so that an action can run for long, or call back into this registry, without the
// lock. An unknown kind gives empty functions, which callers test before use.
Actions actionsFor(ItemKind kind) {
  std::lock_guard g(registry().lock);
  const auto& actions = registry().held.actions;
  auto it = actions.find(kind);
  return it == actions.end() ? Actions{} : it->second;
}

ObsidianHooks obsidian() {
  std::lock_guard g(registry().lock);
  return registry().held.obsidian;
}

// Items without a use-case record give "", which equals none of the state names. A match with a
// state name therefore proves that `item.usecase` is set, and the callers dereference it on that
// ground.
std::string stateOf(const Item& item) { return item.usecase ? item.usecase->state : ""; }

std::string kindName(ItemKind kind) { return std::string(ItemKinds::rawValue(kind)); }

void ignoreErrors(const std::string& id, const std::function<void(Item&)>& change) {
  try {
    update(id, change);
  } catch (const std::exception&) {
    // The day file lacks the item; the sidecar keeps what it had.
  }
}

// The day file comes first; the sidecar covers an item that a rewritten day file has lost.
std::optional<Item> lookUp(const std::string& id) {
  if (auto item = store().item(id)) return item;
  return Sidecar::load(id);
}

std::vector<Item>::iterator findId(std::vector<Item>& items, const std::string& id) {
  return std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
}

void mergeSidecars(std::vector<Item>& items, const std::vector<Item>& sidecars,
                   const std::string& stamp) {
  for (const Item& side : sidecars) {
    auto it = findId(items, side.id);
    if (it == items.end()) {
      // An offer that nobody started is not restored: `offerDesktop` and `offerCard` make a new
      // one if it still applies.
      if (side.usecase && side.usecase->state == "found") continue;
      items.push_back(side);
      items.back().last_seen = stamp;
    } else if (it->usecase != side.usecase || it->deliverable != side.deliverable) {
      // Worked out before the sidecar's copy replaces the whole item, last_seen included. A
      // missing stamp counts as "" and loses to a present one.
      const auto seen = std::max(it->last_seen.value_or(""), side.last_seen.value_or(""));
      *it = side;
      if (!seen.empty()) it->last_seen = seen;
    }
  }
}

// The manifests of the items being applied and of the applied tidies (nothing for
// one that cannot be read), by item id; read before the day file is locked.
using Manifests = std::map<std::string, std::optional<DesktopTidy::Manifest>>;

// Three outcomes matter later: no entry means that the manifest was not looked for, an empty value
// that it could not be read, and a value that it was. `settleApplies` skips the first and treats
// the second as nothing moved.
Manifests readManifests(const std::optional<TodayFile>& file) {
  Manifests out;
  if (!file) return out;
  for (const Item& item : file->items) {
    const std::string state = stateOf(item);
    const bool wanted =
        state == "applying" || (item.kind == ItemKind::desktop && state == "applied");
    if (wanted && Sidecar::safeId(item.id))
      out[item.id] = DesktopTidy::loadManifest(DesktopTidy::manifestURL(item.id));
  }
  return out;
}

// Applies that no action runs any more become applied or planned by their manifest;
// returns the items settled, whose sidecars are then saved before the day file. An item that turned
// "applying" after the manifests were read waits for the next sync.
std::vector<Item> settleApplies(std::vector<Item>& items, const Manifests& manifests) {
  std::vector<Item> settled;
  for (Item& item : items) {
    if (stateOf(item) != "applying") continue;
    {
      std::lock_guard g(busyLock);
      // Its action is still at work and sets the state itself; settling now would overwrite that.
      if (running.count(item.id)) continue;
    }
    const auto manifest = manifests.find(item.id);
    if (manifest == manifests.end()) continue;
    // One moved file is enough for "applied", which keeps a half-finished tidy open to undo. With
    // an unreadable manifest or nothing in place, the item goes back to "planned".
    const bool inPlace = manifest->second && DesktopTidy::anyInPlace(*manifest->second);
    item.usecase->state = inPlace ? "applied" : "planned";
    item.usecase->manifest = DesktopTidy::manifestURL(item.id).string();
    settled.push_back(item);
  }
  return settled;
}

void keepRecentTidies(std::vector<Item>& items, const Manifests& manifests, Date now,
                      const std::string& stamp) {
  for (Item& item : items) {
    if (item.kind != ItemKind::desktop || stateOf(item) != "applied") continue;
    const auto manifest = manifests.find(item.id);
    if (manifest == manifests.end() || !manifest->second) continue;
    auto at = Clock::parse(manifest->second->at);
    // Age runs from the manifest's own time, not from last_seen, which this line renews. A tidy of
    // 6 days and 23 hours is stamped again, one of exactly 7 days is not, and a time that does not
    // parse leaves the item alone.
    if (at && Clock::seconds(now, *at) < kKeepApplied) item.last_seen = stamp;
  }
}

// Returns the id of a withdrawn offer, whose sidecar is then removed.
std::optional<std::string> offerDesktop(std::vector<Item>& items, const DesktopTidy::Scan& scan,
                                        Date now, const std::string& stamp) {
  // "applied" is missing here on purpose of the search below: a finished tidy does not count as
  // the current offer, so a new one can stand beside it.
  static const std::set<std::string> open = {"found",  "planning", "planned",
                                             "failed", "applying", "undone"};
  // "planning" and "applying" are left out because work is under way; such an item stays even when
  // the files drop below the threshold.
  static const std::set<std::string> withdrawable = {"found", "failed", "planned", "undone"};
  const bool enough = scan.files.size() >= DesktopTidy::threshold;
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) {
    return i.kind == ItemKind::desktop && open.count(stateOf(i));
  });
  if (it != items.end()) {
    const std::string state = stateOf(*it);
    if (!enough && withdrawable.count(state)) {
      // Copied before the erase, which destroys the item that `it` points to.
      const std::string id = it->id;
      items.erase(it);
      return id;
    }
    // Only these two states are rebuilt from the new scan, a failed one with its old item passed
    // along. In the other states the item keeps its content and just gets a new stamp.
    if (state == "found" || state == "failed") {
      const auto keep = state == "failed" ? std::optional<Item>(*it) : std::nullopt;
      *it = DesktopTidy::item(it->id, scan, now, it->first_seen, keep);
    } else {
      it->last_seen = stamp;
    }
    return std::nullopt;
  }
  if (!enough) return std::nullopt;
  // The id is exact to the minute, so a second offer within the same minute would get the same id;
  // the lookup below prevents the duplicate.
  const std::string id = "uc-desktop-" + Clock::formatter("yyyyMMdd-HHmm").string(now);
  if (findId(items, id) == items.end())
    items.push_back(DesktopTidy::item(id, scan, now, stamp, std::nullopt));
  return std::nullopt;
}

void offerCard(std::vector<Item>& items, const std::string& cardId, const std::optional<Item>& card,
               bool hasTimeline, const std::string& stamp) {
  // Also true for an empty day, since all_of holds for no items. A new card then needs a timeline.
  const bool onlyUseCases = std::all_of(items.begin(), items.end(),
                                        [](const Item& i) { return ItemKinds::isUseCase(i.kind); });
  const bool somethingToWrite = !onlyUseCases || hasTimeline;
  auto it = findId(items, cardId);
  if (it != items.end()) {
    // An untouched card goes when there is nothing to offer any more. Once launched it stays, and
    // it is stamped on each sync until it is "written".
    if (!card && stateOf(*it) == "found") {
      items.erase(it);
    } else if (stateOf(*it) != "written") {
      it->last_seen = stamp;
    }
  } else if (card && somethingToWrite) {
    items.push_back(*card);
  }
}

// Removes offers under another day's id that were never started; cards in other states keep their
// place.
void dropOldCards(std::vector<Item>& items, const std::string& cardId) {
  std::erase_if(items, [&](const Item& i) {
    return i.kind == ItemKind::obsidian && i.id != cardId && i.usecase &&
           i.usecase->state == "found";
  });
}

void fileDraft(const std::string& id) {
  auto fileOne = obsidian().fileOne;
  if (!fileOne) return;
  try {
    fileOne(id);
  } catch (const std::exception& e) {
    log(std::string("obsidian draft failed: ") + e.what());
    try {
      // Goes straight to the store, without the sidecar copy that `update` makes, because this id
      // belongs to an ordinary item.
      store().update(id, [&](Item& item) {
        item.obsidian_error = std::string("Couldn’t write to Obsidian: ") + e.what();
      });
    } catch (const std::exception&) {
      // No such item any more.
    }
  }
}

std::string clockText(const char* format) { return Clock::formatter(format).string(now()); }

// Ends in "found", the state before the launch, so that the item can be launched again. The extra
// step is added only if the item still has a run.
void settleCancelled(const std::string& id) {
  ignoreErrors(id, [](Item& item) {
    ItemRun::stopped(item);
    if (item.run) {
      RunStep step;
      step.k = "stopped";
      step.label = "Stopped. Nothing was planned.";
      step.t = clockText("HH:mm:ss");
      step.state = "done";
      if (!item.run->steps) item.run->steps.emplace();
      item.run->steps->push_back(step);
    }
    if (item.usecase) item.usecase->state = "found";
  });
}

void settleFailed(const std::string& id, const std::string& message) {
  ignoreErrors(id, [&](Item& item) {
    ItemRun::failed(item, message);
    if (item.usecase) item.usecase->state = "failed";
  });
}

// Runs one queued page action; one that throws is logged.
void runLogged(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    log(std::string("usecases: a queued action failed: ") + e.what());
  } catch (...) {
    log("usecases: a queued action failed");
  }
}

// "tidewell.usecases": every page action runs here, one at a time.
SerialQueue& queue() {
  static SerialQueue q;
  return q;
}

}  // namespace

void setStore(TodayStore& store) {
  std::lock_guard g(registry().lock);
  // Keeps only the address: `store` must stay alive until another loan or store takes its place.
  registry().held.store = &store;
}

TodayStore& store() {
  // The lock covers the lookup of the pointer, not the use of the store that is returned.
  std::lock_guard g(registry().lock);
  if (!registry().held.store) throw std::logic_error("the use cases were given no day-file store");
  return *registry().held.store;
}

void setClock(NowFn now) {
  std::lock_guard g(registry().lock);
  registry().held.now = std::move(now);
}

Date now() {
  // The clock is copied and called after the lock is released, so a clock that itself uses this
  // registry cannot deadlock.
  NowFn clock;
  {
    std::lock_guard g(registry().lock);
    clock = registry().held.now;
  }
  return clock();
}

// The sidecar is saved inside the store's update and after `change`, so it holds the changed item.
// This is why `sync` reads the sidecars inside its own mutate.
Item update(const std::string& id, const std::function<void(Item&)>& change) {
  return store().update(id, [&](Item& item) {
    change(item);
    Sidecar::save(item);
  });
}

void log(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard g(registry().lock);
    sink = registry().log;
  }
  sink(line);
}

void setActions(ItemKind kind, Actions actions) {
  std::lock_guard g(registry().lock);
  registry().held.actions[kind] = std::move(actions);
}

void setObsidian(ObsidianHooks hooks) {
  std::lock_guard g(registry().lock);
  registry().held.obsidian = std::move(hooks);
}

// The closures hold their own copies of `model` and the writer settings, so they can outlive the
// arguments. The Obsidian entry has no undo, which `perform` reports as unsupported.
Loan builtIn(TodayStore* store, NowFn now, const DesktopTidy::BackendSource& model,
             const std::function<void(const std::string& url)>& openLink) {
  const Obsidian::WriterEnv writer{.open = openLink};
  return {store,
          std::move(now),
          {{ItemKind::desktop,
            {[model](const std::string& id, std::stop_token stop) {
               DesktopTidy::plan(id, std::move(stop), model);
             },
             [](const std::string& id) { DesktopTidy::apply(id); },
             [](const std::string& id) { DesktopTidy::undo(id); }}},
           {ItemKind::obsidian,
            {[model](const std::string& id, std::stop_token stop) {
               Obsidian::preview(id, std::move(stop), model);
             },
             [writer](const std::string& id) { Obsidian::write(id, writer); }, nullptr}}},
          {Obsidian::offer, Obsidian::filedDrafts,
           [model, writer](const std::string& id) { Obsidian::fileOne(id, model, writer); }}};
}

// Replaces store, clock, actions and hooks in one step. If a first loan gets 1 and a second gets
// 2, takeBack(1) changes nothing and takeBack(2) brings back the defaults.
uint64_t lend(Loan loan) {
  std::lock_guard g(registry().lock);
  registry().held = std::move(loan);
  registry().lent = ++registry().loans;
  return registry().lent;
}

void takeBack(uint64_t number) {
  // Done before the lock is taken: queued actions need that lock, and they must finish while the
  // loan they use is still held.
  queue().drain();
  // Declared before the guard and so destroyed after it: the old loan's functions are released
  // once the lock is free.
  Loan returned;
  std::lock_guard g(registry().lock);
  if (registry().lent != number) return;
  returned = std::exchange(registry().held, unlent());
  registry().lent = 0;
}

void setLog(std::function<void(const std::string&)> sink) {
  std::lock_guard g(registry().lock);
  registry().log = std::move(sink);
}

bool handles(const std::string& id) {
  return id.rfind("uc-desktop-", 0) == 0 || id.rfind("uc-obsidian-", 0) == 0;
}

// The scan, the card and the filed drafts are gathered before the store is locked, which keeps
// slow work out of the mutate; only the sidecars have to be read inside it.
void sync(Date now) {
  const auto scan = DesktopTidy::scan(DesktopTidy::directory());
  const std::string cardId = "uc-obsidian-" + Clock::formatter("yyyy-MM-dd").string(now);
  const auto hooks = obsidian();
  const auto card = hooks.offer ? hooks.offer(cardId, now) : std::nullopt;
  const std::string stamp = Clock::isoFmt(now);
  const auto filed = hooks.filed ? hooks.filed(now) : std::nullopt;
  const bool hasTimeline = std::filesystem::exists(Paths::timeline());
  try {
    TodayStore& days = store();
    // A day that names no tidy being applied or applied needs no manifest, nor a load.
    const Manifests manifests =
        days.mentions({"\"applying\"", "\"applied\""}) ? readManifests(days.load()) : Manifests{};
    std::optional<std::string> withdrawn;
    // The order counts. Sidecars come first so that restored items are settled and block a second
    // offer; applies are settled before `keepRecentTidies`, so a tidy that has just become
    // "applied" is stamped in the same sync.
    days.mutate([&](TodayFile& file) {
      // Read under the lock: an update between the read and the merge would otherwise
      // be undone by the older sidecar.
      mergeSidecars(file.items, Sidecar::all(now), stamp);
      // Without this save the sidecar would still say "applying", and the next merge would put
      // that state back.
      for (const Item& item : settleApplies(file.items, manifests)) Sidecar::save(item);
      keepRecentTidies(file.items, manifests, now, stamp);
      withdrawn = offerDesktop(file.items, scan, now, stamp);
      offerCard(file.items, cardId, card, hasTimeline, stamp);
      if (hooks.filed) Obsidian::restamp(file, filed);
      dropOldCards(file.items, cardId);
    });
    // Once the item is out of the day file its sidecar must go too, or the next sync would restore
    // a withdrawn "failed", "planned" or "undone" item from it.
    std::error_code ec;
    if (withdrawn && Sidecar::safeId(*withdrawn))
      std::filesystem::remove(Sidecar::url(*withdrawn), ec);
  } catch (const std::exception& e) {
    log(std::string("sync failed: ") + e.what());
  }
}

void launch(const std::string& id, std::stop_token stop) {
  const Date start = now();
  auto item = lookUp(id);
  if (!item) return;
  ignoreErrors(id, [&](Item& it) {
    Run run;
    run.progress = 0.05;
    run.left_min = 1;
    run.started = Clock::formatter("HH:mm").string(start);
    ItemRun::start(it, run, ItemRun::Kept::deliverable);
    if (it.usecase) it.usecase->state = "planning";
  });
  const std::string kind = kindName(item->kind);
  try {
    // On success `launch` sets no further state; moving the item on from "planning" is up to the
    // preview action.
    if (auto preview = actionsFor(item->kind).preview) preview(id, stop);
    const auto secs = static_cast<long long>(Clock::seconds(now(), start));
    log(kind + " preview ready in " + std::to_string(secs) + "s");
  } catch (const Cancelled&) {
    settleCancelled(id);
  } catch (const std::exception& e) {
    // Stopped work can surface as an ordinary error, so with a stop requested it counts as
    // cancelled and not as failed.
    if (stop.stop_requested()) {
      settleCancelled(id);
      return;
    }
    log(kind + " preview failed: " + e.what());
    settleFailed(id, e.what());
  }
}

void perform(const std::string& action, const std::string& id) {
  {
    std::lock_guard g(busyLock);
    running.insert(id);
  }
  // Takes the id out of `running` on every way out, exceptions included. The block above must have
  // released busyLock by then, as the destructor locks it again.
  struct Done {
    const std::string& id;
    ~Done() {
      std::lock_guard g(busyLock);
      running.erase(id);
    }
  } done{id};
  // The id becomes part of file names further on, so one with a slash is turned away before the
  // first lookup.
  if (!Sidecar::safeId(id)) {
    log("refused " + action + " on an id that is not a file name");
    return;
  }
  // "apply" on an ordinary item means filing its draft in Obsidian.
  if (action == "apply" && !handles(id)) return fileDraft(id);
  auto item = lookUp(id);
  if (!item || !handles(id)) return;
  const auto actions = actionsFor(item->kind);
  // Other action names give an empty function and end in the refusal below. The result is a
  // temporary, which the const reference keeps alive to the end of the call.
  const auto& run = action == "apply" ? actions.apply : action == "undo" ? actions.undo : nullptr;
  if (!run) {
    log("unsupported " + action + " on " + kindName(item->kind));
    return;
  }
  try {
    run(id);
  } catch (const std::exception& e) {
    log(action + " failed: " + e.what());
    const std::string verb = action == "undo" ? "undo" : "apply";
    ignoreErrors(id, [&](Item& it) {
      // Only the note changes here. An item left at "applying" is settled by a later sync from its
      // manifest, once `done` has taken the id out of `running`.
      if (it.usecase) it.usecase->note = "Couldn’t " + verb + ": " + e.what();
    });
  }
}

void submit(const std::string& action, const std::string& id) {
  // Both strings are captured by copy because the caller may be gone when the job runs. The stop
  // token is not passed on, so an action that has begun runs to its end.
  queue().submit([action, id](std::stop_token) { runLogged([&] { perform(action, id); }); });
}

void drain() { queue().drain(); }

}  // namespace tidewell::UseCases
