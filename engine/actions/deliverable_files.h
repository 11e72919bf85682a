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
// <base>/<yyyy-MM-dd of `now`>, with the same check of the id.
std::filesystem::path dayFolder(const std::filesystem::path& base, std::string_view id, Date now);

// Writes `content` as the item's file for the day of `now`, creating the day folder
// and its parents. The item's earlier file of that day is replaced atomically while
// it still holds what was last written there; one the user changed (or anything
// else in its place) stays, and the draft takes the first free "<id> N.md".
// Throws FileError on failure; returns the path written.
std::filesystem::path write(std::string_view id, std::string_view content, Date now);
// The same under `base` in place of the deliverables folder.
std::filesystem::path write(std::string_view id, std::string_view content, Date now,
                            const std::filesystem::path& base);

// The record set on an item once `markdown` (without its closing line) was saved
// at `path`.
Deliverable record(const std::string& markdown, const std::filesystem::path& path);

}  // namespace tidewell::DeliverableFiles
