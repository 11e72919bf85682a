// Item: one entry of the day file: an unfinished thing the detector found, or a
// built-in use case offered as an item, with everything that later happened to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_fwd.h"
#include "day/deliverable.h"
#include "day/evidence.h"
#include "day/item_kind.h"
#include "day/run.h"
#include "day/use_case.h"

namespace tidewell {

struct Item {
  std::string id;
  std::string status;  // "unfinished", "running" or "shipped"
  std::string who;     // "me" or "agent"
  ItemKind kind = ItemKind::other;
  std::string title;
  std::string say;
  std::string app;
  std::string where;
  std::vector<std::string> span;  // "HH:mm" first and last sighting
  std::string step;
  std::string agent;
  int64_t est_min = 10;
  std::optional<std::string> cwd;
  std::string prompt;
  bool safe_auto = false;
  std::vector<Evidence> evidence;
  std::optional<Run> run;
  std::optional<std::string> group;
  std::optional<Deliverable> deliverable;
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
  std::optional<std::string> day;
  std::optional<std::string> due;
  std::optional<UseCase> usecase;
  std::optional<std::string> obsidian;
  std::optional<std::string> obsidian_error;
  std::optional<int64_t> rules;

  static Item fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Item&) const = default;
};

}  // namespace tidewell
