// ContextStore: keeps, per item of the day file, the timeline segments that hold
// its evidence (cut to a character budget) in ctx/<stem>.json under the support
// folder, so a later launch still finds the text an item was found in after the
// window has moved on. No function reports a failure.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "day/item.h"
#include "day/timeline.h"

namespace tidewell::ContextStore {

// Characters of captured lines kept per item.
inline constexpr size_t kBudget = 9000;

// The item's context file: ctx/<stem>.json, the stem being the id lower-cased,
// every character but ASCII letters, digits and "-" made "_", cut to 80.
std::filesystem::path file(std::string_view id);

// The segment has a line at the time of one of the item's evidence pieces, in its
// app, whose text contains the piece's quote (both normalised).
bool holdsEvidence(const Timeline::Segment& segment, const Item& item);

// The timeline's segments that hold the item's evidence, cut to the budget.
std::vector<Timeline::Segment> segments(const Item& item, const Timeline& timeline);

// The same segments, each keeping only the lines that fit the budget: evidence
// lines first, then the others, in order.
std::vector<Timeline::Segment> cut(const std::vector<Timeline::Segment>& segments,
                                   const Item& item);

// Writes the segments as the item's context file; an empty list writes nothing.
void save(const std::vector<Timeline::Segment>& segments, std::string_view id);

// Recomputes the item's context file from this pass's timeline, carrying over
// earlier segments whose evidence the timeline no longer shows. Written only over the
// file it read: when another writer came between, the change is made again on theirs.
void update(const Item& item, const Timeline& timeline);

// Deletes the context files of every item not kept.
void prune(const std::set<std::string>& keeping);

// The stored segments of an item, or nothing when the file is missing or does not decode.
std::optional<std::vector<Timeline::Segment>> read(std::string_view id);

}  // namespace tidewell::ContextStore
