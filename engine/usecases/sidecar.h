// Sidecar: a copy of every use-case item kept beside the day file, in
// <support>/usecases/items/<id>.json, so that a started Desktop tidy or Obsidian card
// survives a rewritten day file. Copies live 7 days after their last write.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "day/clock.h"
#include "day/item.h"

namespace tidewell::Sidecar {

// <support>/usecases/items/<id>.json
std::filesystem::path url(const std::string& id);

// Whether `id` can name a file of its own in a folder: not empty, not "." or "..",
// no "/" and no NUL. Ids that fail are never written or read.
bool safeId(const std::string& id);

// Writes a Desktop or Obsidian item to its sidecar (other kinds are ignored).
// Never throws: a failed write leaves the older copy in place.
void save(const Item& item);

// The items of every sidecar modified within the last 7 days of `now`, deleting
// older files. Files that do not read or decode are skipped and kept.
std::vector<Item> all(Date now);

// The one sidecar of `id`, or nothing when it is missing or does not decode.
std::optional<Item> load(const std::string& id);

}  // namespace tidewell::Sidecar
