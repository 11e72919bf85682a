#include "actions/deliverable_files.h"

#include "common/files.h"
#include "common/text.h"
#include "day/paths.h"

namespace tidewell::DeliverableFiles {

std::filesystem::path file(std::string_view id, Date now) {
  if (!Files::isSingleName(id))
    throw FileError("not a usable file name for a deliverable: item id");
  auto day = Paths::deliverables() / Clock::formatter("yyyy-MM-dd").string(now);
  return day / (std::string(id) + ".md");
}

std::filesystem::path write(std::string_view id, std::string_view content, Date now) {
  auto path = file(id, now);
  Files::ensureDir(path.parent_path());
  Files::writeAtomic(path, content);
  return path;
}

Deliverable record(const std::string& markdown, const std::filesystem::path& path) {
  return {"markdown", path.string(), Text::prefix(markdown, kPreview), markdown};
}

}  // namespace tidewell::DeliverableFiles
