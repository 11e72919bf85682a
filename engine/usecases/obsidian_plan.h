// Obsidian::plan: the model pass behind the loose-ends note. The day's open items
// and the captured context go to the model; its checked lines and summary land in
// the loose-ends cache. Nothing is written into the vault here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "day/clock.h"
#include "day/item.h"
#include "llm/llm_backend.h"
#include "usecases/desktop_plan.h"
#include "usecases/obsidian.h"
#include "usecases/obsidian_cache.h"

namespace tidewell::Obsidian {

// The model that answers, or nothing when none is configured; by default the one
// config.json names.
using DesktopTidy::BackendSource;
using DesktopTidy::configuredBackend;

// Called with the share of the pass done, between 0.2 and 0.9.
using Progress = std::function<void(double)>;

// Asks the model about `items` (all of them when `fresh`, else only those without a
// line in the cache) and merges the checked answer into the cache of `day` and
// `vault`, which it saves and returns. Without a model, or when the call fails,
// the cache is returned as it was and nothing is saved. Never throws but Cancelled.
Cache plan(const std::vector<Item>& items, const std::string& day, const Vault& vault, bool fresh,
           const Progress& progress = {}, std::stop_token stop = {},
           const BackendSource& backend = configuredBackend);

// The items of today.json that belong to `day` or earlier (use-case items and items
// without a placeable proof included).
std::vector<Item> items(const std::string& upTo);

// The ordinary items with evidence that are still open (or shipped by the agent),
// earliest proof first.
std::vector<Item> openItems(const std::vector<Item>& items);

// The moment an evidence entry stands for: its time on the item's day, or on the
// day before when it sorts after the item's last sighting.
std::optional<Date> when(const Evidence& ev, const Item& item);

struct Proof {
  Evidence ev;
  Date at;
};
// The item's earliest evidence with a moment.
std::optional<Proof> proof(const Item& item);
// The proof's moment, or the distant future.
Date proofTime(const Item& item);

// The day's segments of timeline.json as headers and captured lines, cut to
// `maxChars` and redacted; the recent-work text for today when there is no timeline.
std::string dayContext(const std::string& day, size_t maxChars);

// The text the reply is checked against (never sent).
std::string sourceText(const std::vector<Item>& items, const std::string& context,
                       const std::string& day);

// The model's prompt.
std::string prompt(const std::vector<Item>& items, const std::string& context,
                   const std::string& day);

}  // namespace tidewell::Obsidian
