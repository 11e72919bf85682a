// DeliverableFiles: where an item's drafted result is kept on disk, and the record
// the item carries for it. One folder per day under the deliverables folder, one
// Markdown file per item named after its id.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "day/clock.h"
#include "day/deliverable.h"

namespace tidewell::DeliverableFiles {

// Characters of the Markdown kept as the record's preview.
inline constexpr size_t kPreview = 300;

// <deliverables>/<yyyy-MM-dd of `now`>/<id>.md. Throws FileError when the id could
// not name a single file of that folder (empty, ".", "..", a path separator or a
// NUL byte), so an id can never reach outside the day folder or another file.
std::filesystem::path file(std::string_view id, Date now);

// Writes `content` as the item's file for the day of `now`, creating the day folder
// and its parents, atomically replacing the same item's earlier file of that day.
// Throws FileError on failure; returns the file's path.
std::filesystem::path write(std::string_view id, std::string_view content, Date now);

// The record set on an item once `markdown` (without its closing line) was saved
// at `path`.
Deliverable record(const std::string& markdown, const std::filesystem::path& path);

}  // namespace tidewell::DeliverableFiles
