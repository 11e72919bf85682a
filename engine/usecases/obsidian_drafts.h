// Draft filing: an ordinary item's drafted deliverable is copied into the vault as a
// note of its own beside the day's loose-ends note, linked from the item's task line
// and marked on the item. A changed draft gets a new note; nothing is rewritten.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "day/item.h"
#include "usecases/obsidian.h"
#include "usecases/obsidian_cache.h"
#include "usecases/obsidian_plan.h"
#include "usecases/obsidian_writer.h"

namespace tidewell::Obsidian {

// The item's draft: its deliverable's Markdown, else the deliverable's file when it
// is a regular ".md" file inside a deliverables folder; nothing otherwise.
std::optional<std::string> draftText(const Item& item);

// Files the item's draft into <vault>/Tidewell as "<day> <title>.md" (or " 2" to
// " 20" after the name when taken) and records it in `cache`; an unchanged draft
// already filed is not written again. The draft note's name, or nothing when the
// item has no draft. Throws EngineError::notFound when all 20 names are taken or
// the folder is a link or a file, FileError when the note cannot be written.
std::optional<std::string> fileDraft(const Item& item, const Vault& vault, const std::string& day,
                                     Cache& cache);

// Adds the ids to the cache's `linked` list and marks each item with its draft note.
void linked(const std::vector<std::pair<std::string, std::string>>& filed, const std::string& key);

// Files one ordinary item's draft into today's note: its own line comes from the
// model when the cache has none, the day's note is written or merged, the item is
// marked and the draft note opened. Throws EngineError::notFound without a vault,
// and the errors of filing and of the note writer.
void fileOne(const std::string& id, const BackendSource& backend = configuredBackend,
             const WriterEnv& env = {});

}  // namespace tidewell::Obsidian
